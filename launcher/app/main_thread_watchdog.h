#pragma once
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// What the GUI thread and the watchdog share: the time of the last beat and the stop flag.
struct Heartbeat {
    std::atomic<qint64> lastBeatMs{0};
    std::atomic<bool> stop{false};
};

// A thread that warns in the log when the GUI thread has not beaten for `threshold` or more
// (one warning per stall), and again when the beats resume.
class MainThreadWatchdog {
public:
    explicit MainThreadWatchdog(std::chrono::milliseconds period = std::chrono::milliseconds(1000),
                                std::chrono::milliseconds threshold = std::chrono::milliseconds(5000));
    ~MainThreadWatchdog(); // stops and joins
    MainThreadWatchdog(const MainThreadWatchdog&) = delete;
    MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

    // Beats once, clears the stop flag and starts the thread. Throws std::system_error when the
    // thread cannot be created.
    void start();
    // The GUI thread is alive: store the current time.
    void beat();
    // Sets the stop flag and waits for the thread (it wakes at once).
    void stop();

private:
    void run();

    const std::chrono::milliseconds period_;
    const std::chrono::milliseconds threshold_;
    Heartbeat heartbeat_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::thread thread_;
};
