#pragma once
// The signed envelopes of the socket session. Outgoing: compact JSON with the members in the
// order tp, sign, proId, session, body; sign = MD5 of body + tp + proId + session + client
// token (numbers in plain decimal, the body unescaped). Incoming: tp, sign, proId, body, signed
// as MD5 of body + tp + proId + server token (no session), compared as exact lower-case text.
// The weaknesses of this scheme are kept on purpose: docs/decisions.md.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct RequestProtoStruct {
  std::int64_t tp = 0;
  std::string sign;
  int proId = 0;
  std::string session;
  std::string body;
};

struct ResponseProtoStruct {
  std::int64_t tp = 0;
  std::string sign;
  int proId = 0;
  std::string body;

  // The record of a JSON object: tp and proId numbers, sign and body strings; other members
  // are ignored, missing ones keep their defaults. Throws std::invalid_argument for text that
  // is not a JSON object or a member of the wrong type.
  static ResponseProtoStruct FromJson(std::string_view text);
};

class PackProto {
public:
  // The envelope for message number n, stamped with TimeHelper::ClientNowSeconds().
  static std::string Pack(const std::string& body, int n, const std::string& session, const std::string& clientToken);
  // The same with a given time stamp.
  static std::string Pack(const std::string& body, std::int64_t tp, int n, const std::string& session,
                          const std::string& clientToken);
  // The body when the signature matches, else nothing.
  static std::optional<std::string> UnPack(const ResponseProtoStruct& record, const std::string& svrToken);
  // Equal texts, in time independent of where they differ.
  static bool ConstantTimeEquals(std::string_view a, std::string_view b);
};
