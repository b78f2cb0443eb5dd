/*
 * Holds messages for scene objects in one queue behind a mutex until they are delivered.
 * SendMessage appends from whatever thread calls it; DeliverMessages takes the whole queue at once
 * and passes the messages one by one to Deliver, which finds the object and its receiver.
 */
#include "engine/android/messages.h"

#include <exception>
#include <mutex>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine::android {

namespace {

struct Message {
  std::string object, method, text;
};

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::vector<Message>& Queue() {
  static std::vector<Message> q;
  return q;
}

// The walk ends at the first receiver that answers true, so a second one on the same object does
// not get the message.
void Deliver(const Message& m) {
  GameObject* target = GameObject::Find(m.object);
  if (target == nullptr) {
    Debug::LogWarning("SendMessage " + m.method + ": no object named " + m.object);
    return;
  }
  for (Component* c : target->GetComponents()) {
    auto* receiver = dynamic_cast<MessageReceiver*>(c);
    if (receiver != nullptr && receiver->OnHostMessage(m.method, m.text)) return;
  }
  Debug::LogWarning("SendMessage " + m.method + " has no receiver on " + m.object);
}

}  // namespace

void SendMessage(std::string object, std::string method, std::string text) {
  std::lock_guard lock(Lock());
  Queue().push_back({std::move(object), std::move(method), std::move(text)});
}

void DeliverMessages() {
  std::vector<Message> batch;
  {
    std::lock_guard lock(Lock());
    // The swap empties the queue and the lock ends before delivery: a receiver may call
    // SendMessage, which takes the same non-recursive mutex.
    batch.swap(Queue());
  }
  for (const Message& m : batch) {
    try {
      Deliver(m);
    } catch (const std::exception& e) {
      Debug::LogException(e.what());
    }
  }
}

std::size_t PendingMessages() {
  std::lock_guard lock(Lock());
  return Queue().size();
}

void ClearMessages() {
  std::lock_guard lock(Lock());
  Queue().clear();
}

}  // namespace engine::android
