// The worker threads of a batch (see WorkerPool.h).

#include "WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

void runOnWorkerPool (size_t count, size_t threads, const std::function<FileResult (size_t)>& work,
                      const std::function<void (size_t, FileResult)>& arrived, const std::function<void()>& meanwhile)
{
    // Each fetch-and-increment gives one index to exactly one worker. A worker stops once the
    // index it draws reaches count.
    std::atomic<size_t> nextJob { 0 };
    std::mutex inboxLock;
    std::condition_variable resultArrived;
    std::vector<std::pair<size_t, FileResult>> inbox;

    std::vector<std::thread> workers;

    for (size_t w = 0; w < threads; ++w)
    {
        workers.emplace_back ([&] {
            for (auto i = nextJob++; i < count; i = nextJob++)
            {
                auto result = work (i);
                {
                    const std::lock_guard<std::mutex> lock (inboxLock);
                    inbox.emplace_back (i, std::move (result));
                }
                resultArrived.notify_one();
            }
        });
    }

    for (size_t handed = 0; handed < count;)
    {
        std::vector<std::pair<size_t, FileResult>> taken;
        {
            std::unique_lock<std::mutex> lock (inboxLock);
            // The wait also ends after 100 ms with nothing in, so meanwhile still runs. Swapping
            // empties the inbox under the lock, and arrived then runs unlocked while workers keep
            // adding.
            resultArrived.wait_for (lock, std::chrono::milliseconds (100), [&] { return ! inbox.empty(); });
            taken.swap (inbox);
        }

        for (auto& [index, result] : taken)
            arrived (index, std::move (result));

        // The loop ends when count results have been handed over. With count zero, neither arrived
        // nor meanwhile is ever called.
        handed += taken.size();
        meanwhile();
    }

    for (auto& worker : workers)
        worker.join();
}
