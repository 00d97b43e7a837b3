// A thread that the interpreter ends inside a parked call of an undo parks there and the
// process exits normally: the undo runs after the catch handler that caught the body's
// error has ended, so the thread end never starts while an exception is being handled.
#include <Python.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "support/errors.hpp"

static std::atomic<bool> in_undo{false};

static void* worker(void*) {
    PyGILState_STATE state = PyGILState_Ensure();
    pz::boundary([] {
        pz::undo_on_failure([] { pz::raise(PyExc_ValueError, "body"); },
                            [] {
                                pz::park_on_thread_end([] {
                                    Py_BEGIN_ALLOW_THREADS
                                    in_undo = true;
                                    usleep(300000);
                                    Py_END_ALLOW_THREADS  // finalisation has begun: ended here
                                });
                            });
    });
    PyGILState_Release(state);
    std::puts("worker not ended");
    return nullptr;
}

int main() {
    Py_Initialize();
    pthread_t thread;
    Py_BEGIN_ALLOW_THREADS
    pthread_create(&thread, nullptr, worker, nullptr);
    while (!in_undo) usleep(1000);
    Py_END_ALLOW_THREADS
    Py_FinalizeEx();
    usleep(500000);
    std::puts("exit ok");
    return 0;
}
