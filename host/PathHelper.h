#pragma once
// Where the game's files live. Packaged files are read-only; the hot-update folder holds what
// was downloaded or written at run time (packages, version record, archives, saves), and a file
// found there wins over the packaged one of the same name.

#include <string>

class PathHelper {
public:
  // The application's data path.
  static std::string DataPath();
  // The folder of the packaged read-only files.
  static std::string AppResPath();
  // The packaged folder as an address for file requests ("file://" + absolute folder).
  static std::string AppResPath4Web();
  // On a phone: the persistent folder + "/game/", created when missing (always ends in "/").
  // Elsewhere: the packaged folder.
  static std::string AppHotfixResPath();

  // Sets the engine's data, packaged and persistent folders (engine::Paths); an empty text keeps
  // the current value. The player sets them from its command line, tests from their fixtures.
  static void SetFolders(const std::string& dataPath, const std::string& packagedFolder,
                         const std::string& persistentFolder);
};
