#pragma once
// Jobs run on a few threads for the searches that run once a run (inks, glyphs): each
// job writes only its own results, so what comes out does not depend on the number of
// threads.
#include <functional>

namespace trameline {

// Runs job(i) for i = 0..count-1 on up to 8 threads; a thread that cannot be started
// leaves its share to the calling one.
void RunInParallel(int count, const std::function<void(int)>& job);

}  // namespace trameline
