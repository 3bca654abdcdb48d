#pragma once

// The threads a zelmor-render batch renders on, apart from what they render and how the results
// are printed: files are handed out one at a time, and the calling thread gets each result as
// soon as it is in.

#include "RenderReport.h"

#include <functional>

/** Runs work (0 .. count - 1) on `threads` threads, each taking the next index when it is free.
    On the calling thread, hands each result to arrived as it comes in and calls meanwhile after
    every wake-up (at least every 100 ms), until every result is in; then joins the threads. */
void runOnWorkerPool (size_t count, size_t threads, const std::function<FileResult (size_t index)>& work,
                      const std::function<void (size_t index, FileResult result)>& arrived, const std::function<void()>& meanwhile);
