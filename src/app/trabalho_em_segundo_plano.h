#pragma once
// Page work taken off the window's thread (composing and joining many pages): one worker thread
// for the whole process, with a MuPDF context cloned from the window's, taking its jobs one at a
// time.
//
// Started by the first job, from the window's thread (the clone is made there), and never ended
// before the process: on Windows a thread that touched MuPDF must not end (see
// document/preparo.h). At the process's end a job under way is given a bounded time to finish;
// jobs watch parar_trabalhos() and stop early.

#include <functional>

namespace medifolha {

// Queues `trabalho` for the worker. From the window's thread. Throws when no thread can be had.
void trabalhar_em_segundo_plano(std::function<void()> trabalho);

// Whether the process is ending: a job stops at its next step.
bool parar_trabalhos();

} // namespace medifolha
