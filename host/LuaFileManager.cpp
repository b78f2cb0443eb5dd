#include "host/LuaFileManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "engine/zip/zip_reader.h"
#include "host/BlockingFileRequest.h"
#include "host/PathHelper.h"

namespace {

constexpr std::string_view kScriptFolder = "Luas/";
constexpr std::string_view kScriptSuffix = ".lua";

std::unique_ptr<LuaFileManager>& Slot() {
  static std::unique_ptr<LuaFileManager> instance;
  return instance;
}

// The key rule of the archive: an entry and a looked-up path meet under the same text with every
// backslash turned into a slash, and nothing else changed.
std::string WithSlashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// UTF-8 as a text decoder reads it: each ill-formed sequence (its maximal valid prefix) becomes
// one U+FFFD, so what reaches the scripts is always well-formed.
std::size_t AsciiPrefix(std::string_view in) {
  std::size_t i = 0;
  // Eight bytes at a time while none has its high bit set.
  for (; i + 8 <= in.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in.data() + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (i < in.size() && static_cast<unsigned char>(in[i]) < 0x80) ++i;
  return i;
}

std::string DecodeUtf8(std::string_view in) {
  std::size_t i = AsciiPrefix(in);
  if (i == in.size()) return std::string(in);  // plain ASCII: the text as it is
  std::string out;
  out.reserve(in.size());
  out.append(in.substr(0, i));
  while (i < in.size()) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      AppendUtf8(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= in.size()) { ok = false; break; }
      const auto b = static_cast<unsigned char>(in[j]);
      const unsigned char min = (k == 0) ? lo : 0x80;
      const unsigned char max = (k == 0) ? hi : 0xBF;
      if (b < min || b > max) { ok = false; break; }
    }
    if (ok) {
      out.append(in.substr(i, need + 1));
    } else {
      AppendUtf8(out, kReplacement);
    }
    i = j;
  }
  return out;
}

std::string DecodeUtf16(std::string_view in, bool bigEndian) {
  std::string out;
  out.reserve(in.size());
  auto unit = [&](std::size_t at) -> char32_t {
    const auto a = static_cast<unsigned char>(in[at]);
    const auto b = static_cast<unsigned char>(in[at + 1]);
    return bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
  };
  std::size_t i = 0;
  while (i + 1 < in.size()) {
    char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < in.size()) {
        const char32_t next = unit(i);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          i += 2;
          AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
          continue;
        }
      }
      u = kReplacement;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      u = kReplacement;
    }
    AppendUtf8(out, u);
  }
  if (i < in.size()) AppendUtf8(out, kReplacement);  // odd trailing byte
  return out;
}

// Script texts are UTF-8; a byte-order mark, when present, says which encoding the file uses
// and is not part of the text.
std::string DecodeScriptText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return DecodeUtf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return DecodeUtf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return DecodeUtf16(bytes.substr(2), true);
  return DecodeUtf8(bytes);
}

// The hot-update copy wins; otherwise the packaged one, which on a phone is reachable only
// through a file request.
std::optional<std::vector<std::uint8_t>> ReadScriptArchive() {
  const std::string hot = engine::Paths::Combine(PathHelper::AppHotfixResPath(), "Luas.zip");
  if (engine::File::Exists(hot)) return engine::File::ReadAllBytes(hot);
  return FetchFileBlocking(engine::Paths::Combine(PathHelper::AppResPath4Web(), "Luas.zip"));
}

}  // namespace

LuaFileManager* LuaFileManager::GetInstance() {
  auto& slot = Slot();
  if (!slot) slot = std::make_unique<LuaFileManager>();
  return slot.get();
}

void LuaFileManager::ResetForTests() { Slot().reset(); }

bool LuaFileManager::LoadLuaScriptZip() {
  if (loadLuaScriptDone) return true;
  loadLuaScriptDone = true;

  std::optional<std::vector<std::uint8_t>> bytes = ReadScriptArchive();
  if (!bytes) {
    engine::Debug::LogError("**************load scriptZip fail");
    engine::Debug::LogError("***********scriptZip == null");
    return false;
  }
  scriptZip = std::move(*bytes);
  if (!UnzipLuaFiles(scriptZip, engine::Settings::LuasZipPassword())) {
    engine::Debug::LogError("*************LoadLuaScriptZip: UnzipLuaFiles error");
    return false;
  }
  return true;
}

std::optional<std::string> LuaFileManager::GetFileDataFromZip(std::string_view path) const {
  std::string key(kScriptFolder);
  key += WithSlashes(path);
  auto it = luaFileDataDict.find(key);
  if (it == luaFileDataDict.end()) {
    engine::Debug::LogError("***********no luafile, path=" + std::string(path));
    return std::nullopt;
  }
  return it->second;
}

bool LuaFileManager::HasLuaFile(std::string_view path) const {
  std::string key(kScriptFolder);
  key += path;
  return luaFilePathSet.count(key) != 0;
}

bool LuaFileManager::UnzipLuaFiles(const std::vector<std::uint8_t>& zipData, const std::string& password) {
  try {
    engine::zip::ZipReader reader = engine::zip::ZipReader::OpenBytes(zipData, password);
    std::vector<std::uint64_t> scripts;
    for (const engine::zip::EntryInfo& entry : reader.Entries()) {
      if (EndsWith(WithSlashes(entry.name), kScriptSuffix)) scripts.push_back(entry.index);
    }
    // Entries are decoded together; each is stored in archive order as it is handed over.
    reader.ReadEach(scripts, [&](std::uint64_t index, std::vector<std::uint8_t>&& bytes) {
      // Entry names are keys in memory, never paths: stored as written, backslashes as slashes.
      std::string name = WithSlashes(reader.Entries()[index].name);
      std::string text = DecodeScriptText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      luaFilePathSet.insert(name);
      luaFileDataDict.insert_or_assign(std::move(name), std::move(text));
    });
  } catch (const std::exception& e) {
    engine::Debug::LogError(e.what());
    return false;
  }
  return true;
}

void LuaFileManager::PrintAll() const {
  engine::Debug::Log("=================PrintAll");
  engine::Debug::Log("------------print luaFilePathSet");
  for (const std::string& path : luaFilePathSet) engine::Debug::Log("path=" + path);
  engine::Debug::Log("------------print luaFileDataDict");
  for (const auto& [path, data] : luaFileDataDict) engine::Debug::Log("path=" + path + ", data=" + data);
}
