#pragma once

#include <functional>
#include <thread>

namespace tarvel {

// Starts `body` on a thread of its own, held by `thread`; false, with `body` not run, when the
// system has no thread to give: the caller then does the work where it is.
bool TryStartThread(std::thread& thread, std::function<void()> body);

}  // namespace tarvel
