/*
 * Starts a thread and turns std::system_error into false; assigning over a still joinable `thread`
 * would terminate the process.
 */
#include "platform/start_thread.h"

#include <system_error>
#include <utility>

namespace tarvel {

bool TryStartThread(std::thread& thread, std::function<void()> body) {
  try {
    thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace tarvel
