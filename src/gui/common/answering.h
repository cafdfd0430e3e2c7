#pragma once

#include <functional>

// Runs `work` on a thread of its own while the calling thread's event loop
// runs, so that a long piece of work that touches no widget (laying out and
// writing a PDF of thousands of pages) never stops the window answering. A
// failure of the work is thrown here once it has ended.
void whileAnswering(const std::function<void()>& work);
