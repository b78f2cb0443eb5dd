#pragma once
// Messages from the host application to scene objects: an object name, a method name and one
// text, as a phone's host addresses the native side. Messages may be sent from any thread; they
// are delivered on the main thread in the input stage of the next frame, in the order sent.
// A message sent while the frame's messages are delivered waits for the following frame.
//
// The receiving object is looked up by name when the message is delivered; its first component
// that is a MessageReceiver and handles the method gets the text. A message with no such object
// or method writes a warning line and is dropped; an exception thrown by a receiver is written
// to the log as an exception entry and the other messages are still delivered.

#include <cstddef>
#include <string>
#include <string_view>

namespace engine::android {

// Implemented by components that take host messages. Answers false for an unknown method.
class MessageReceiver {
public:
  virtual ~MessageReceiver() = default;
  virtual bool OnHostMessage(std::string_view method, const std::string& text) = 0;
};

void SendMessage(std::string object, std::string method, std::string text);

// Engine internal (input stage): delivers the messages queued before this call.
void DeliverMessages();
std::size_t PendingMessages();
void ClearMessages();

}  // namespace engine::android
