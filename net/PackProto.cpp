/*
 * Builds signed envelopes and checks the ones that come back. Pack hashes the joined fields and
 * writes the JSON by hand, which fixes the member order. In the other direction FromJson only
 * reads and type-checks the fields; UnPack then recomputes the hash and releases the body if it
 * matches, so callers need both steps.
 */
#include "net/PackProto.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "host/TimeHelper.h"
#include "net/MD5Helper.h"

namespace {

void AppendJsonString(std::string& out, const std::string& text) {
  // Replaces bytes that are not UTF-8 rather than throwing.
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

ResponseProtoStruct ResponseProtoStruct::FromJson(std::string_view text) {
  // The last argument turns parse exceptions off. Bad text gives a discarded value, which the next
  // line turns into std::invalid_argument.
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) throw std::invalid_argument("the message is not JSON");
  if (!j.is_object()) throw std::invalid_argument("the message is not a JSON object");
  ResponseProtoStruct r;
  // A missing or null member leaves the field's default. 5 is accepted, but 5.0 parses as a
  // floating-point number and throws.
  auto number = [&](const char* name, auto& field) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_number_integer()) throw std::invalid_argument(std::string("member ") + name + " is not an integer");
    field = it->template get<std::remove_reference_t<decltype(field)>>();
  };
  auto string = [&](const char* name, std::string& field) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_string()) throw std::invalid_argument(std::string("member ") + name + " is not a string");
    field = it->get<std::string>();
  };
  number("tp", r.tp);
  string("sign", r.sign);
  number("proId", r.proId);
  string("body", r.body);
  return r;
}

std::string PackProto::Pack(const std::string& body, int n, const std::string& session, const std::string& clientToken) {
  return Pack(body, TimeHelper::ClientNowSeconds(), n, session, clientToken);
}

std::string PackProto::Pack(const std::string& body, std::int64_t tp, int n, const std::string& session,
                            const std::string& clientToken) {
  const std::string tpText = std::to_string(tp);
  const std::string nText = std::to_string(n);
  std::string signed_;
  signed_.reserve(body.size() + tpText.size() + nText.size() + session.size() + clientToken.size());
  // Joined without separators: body "hi", tp 100, n 7, session "s" and token "k" give "hi1007sk".
  signed_.append(body).append(tpText).append(nText).append(session).append(clientToken);
  const std::string sign = MD5Helper::StringMD5(signed_);
  std::string out;
  out.reserve(body.size() + session.size() + 96);
  // The numbers reuse the very texts that were hashed. Digits and the hexadecimal sign need no
  // escaping, unlike session and body below.
  out.append("{\"tp\":").append(tpText).append(",\"sign\":\"").append(sign).append("\",\"proId\":").append(nText);
  out.append(",\"session\":");
  AppendJsonString(out, session);
  out.append(",\"body\":");
  AppendJsonString(out, body);
  out.push_back('}');
  return out;
}

std::optional<std::string> PackProto::UnPack(const ResponseProtoStruct& record, const std::string& svrToken) {
  const std::string expected =
      MD5Helper::StringMD5(record.body + std::to_string(record.tp) + std::to_string(record.proId) + svrToken);
  if (!ConstantTimeEquals(expected, record.sign)) return std::nullopt;
  return record.body;
}

bool PackProto::ConstantTimeEquals(std::string_view a, std::string_view b) {
  // A length mismatch is noted rather than returned at once, and the loop still runs over the
  // shorter length. Differences gather by OR, so later equal bytes cannot clear them: 'a' against
  // 'b' leaves 3.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}
