/*
 * Checks the bridge between engine code and the Android host. Calls go out through JavaClass to
 * whatever host SetHost installed, matched by name and a signature built from the C++ types;
 * messages come back through SendMessage, which queues them until the next FrameDriver::Step hands
 * them to a MessageReceiver on the named object. A host must therefore be set before a class is
 * looked up, and a frame stepped before a reply is expected. The last test swaps the source of
 * network interfaces.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/android/device.h"
#include "engine/android/java_host.h"
#include "engine/android/messages.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "tests/support/engine_world.h"

namespace {

using namespace engine::android;

// Records the Reply texts and provokes the other outcomes: an exception for Throw, and false,
// meaning not handled, for other names. The text "again" sends a further message from inside
// delivery.
class Receiver : public engine::ScriptBehaviour, public MessageReceiver {
public:
  const char* TypeName() const override { return "Receiver"; }
  bool OnHostMessage(std::string_view method, const std::string& text) override {
    if (method == "Throw") throw std::runtime_error("receiver failed");
    if (method != "Reply") return false;
    got.push_back(text);
    if (text == "again") SendMessage("Target", "Reply", "later");
    return true;
  }
  std::vector<std::string> got;
};

class AndroidTest : public testsupport::EngineTest {};

TEST_F(AndroidTest, SignaturesFollowTheStandardMapping) {
  // The first template argument is the result, which the signature puts last. The extra
  // parentheses keep the template's commas from splitting the macro's arguments.
  EXPECT_EQ((Signature<void, int, int, int, std::string, std::string>()), "(IIILjava/lang/String;Ljava/lang/String;)V");
  EXPECT_EQ((Signature<int, std::string>()), "(Ljava/lang/String;)I");
  EXPECT_EQ((Signature<bool>()), "()Z");
  EXPECT_EQ((Signature<std::optional<std::string>>()), "()Ljava/lang/String;");
}

TEST_F(AndroidTest, CallsFindTheMethodByNameAndSignatureOnly) {
  auto host = std::make_shared<StandInHost>();
  host->Define("a.B", "twice", "(I)I", [](const std::vector<JArg>& a) -> JValue { return std::get<int>(a[0]) * 2; });
  host->Define("a.B", "nothing", "()Ljava/lang/String;", [](const std::vector<JArg>&) -> JValue { return std::optional<std::string>(); });
  SetHost(host);
  EXPECT_FALSE(JavaClass::Find("a.C"));
  auto cls = JavaClass::Find("a.B");
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->CallStatic<int>("twice", 21), 42);
  EXPECT_EQ(cls->CallStatic<std::optional<std::string>>("nothing"), std::nullopt);
  EXPECT_THROW(cls->CallStatic<void>("twice", 1), HostException);          // wrong result type
  EXPECT_THROW(cls->CallStatic<int>("twice", std::string("x")), HostException);  // wrong argument
  EXPECT_THROW(cls->CallStatic<int>("missing"), HostException);
  // Refused calls are recorded too: two that succeed and three that throw make five. Entry 2 is
  // the call with a void result, hence "(I)V".
  ASSERT_EQ(host->calls().size(), 5u);
  EXPECT_EQ(host->calls()[2].signature, "(I)V");
}

TEST_F(AndroidTest, MessagesArriveInTheNextFrameInOrder) {
  auto* go = engine::GameObject::Create("Target");
  auto* r = go->AddComponent<Receiver>();
  SendMessage("Target", "Reply", "one");
  SendMessage("Target", "Throw", "");
  SendMessage("Target", "Reply", "again");
  SendMessage("Nobody", "Reply", "x");
  SendMessage("Target", "Unknown", "x");
  EXPECT_TRUE(r->got.empty());
  // Capture starts after the sends, so the warnings found below were logged during delivery.
  engine::LogCapture log;
  engine::FrameDriver::Step(0.016f);
  // The exception from the second message does not stop the third. "later" was sent during this
  // delivery, so it waits for the next frame.
  EXPECT_EQ(r->got, (std::vector<std::string>{"one", "again"}));
  EXPECT_TRUE(log.Has(engine::LogType::Exception, "receiver failed"));
  EXPECT_TRUE(log.Has(engine::LogType::Warning, "SendMessage Reply: no object named Nobody"));
  EXPECT_TRUE(log.Has(engine::LogType::Warning, "SendMessage Unknown has no receiver on Target"));
  engine::FrameDriver::Step(0.016f);
  EXPECT_EQ(r->got.back(), "later");
}

TEST_F(AndroidTest, TheDefaultHostKeepsClipboardAndVibration) {
  auto host = MakeDefaultHost();
  SetHost(host);
  auto cls = JavaClass::Find(kHostClass);
  ASSERT_TRUE(cls);
  EXPECT_TRUE(cls->CallStatic<bool>("device_copyString", std::string("abc")));
  EXPECT_EQ(host->clipboard, "abc");
  cls->CallStatic<int>("start_vibrate", 2);
  EXPECT_EQ(host->vibratingSeconds, 2);
  cls->CallStatic<int>("stop_vibrate");
  EXPECT_EQ(host->vibratingSeconds, 0);
}

TEST_F(AndroidTest, AllZeroHardwareAddressesCountAsNone) {
  NetworkInterfaces::SetSource([] {
    return std::vector<NetworkInterface>{{"lo", {0, 0, 0, 0, 0, 0}}, {"eth0", {0xde, 0xad, 0, 0, 0xbe, 0xef}}};
  });
  auto list = NetworkInterfaces::List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].hardwareAddress.empty());
  // Each byte gives two upper-case digits, so the zero bytes in the middle stay as "0000".
  EXPECT_EQ(NetworkInterfaces::HexAddress(list[1].hardwareAddress), "DEAD0000BEEF");
  // Drops the two made-up interfaces so that they do not outlast this test.
  NetworkInterfaces::SetSource(nullptr);
  for (const auto& i : NetworkInterfaces::List()) EXPECT_FALSE(i.description.empty());
}

}  // namespace
