#pragma once
// Runs each test with a chosen worker count and puts the previous one back afterwards.
#include <gtest/gtest.h>

#include <string>

#include "engine/jobs/JobScheduler.h"

namespace JobsTest {

class WorkerCountGuard {
public:
    explicit WorkerCountGuard(int workers) : previous_(Engine::JobScheduler::WorkerCount()) {
        Engine::JobScheduler::SetWorkerCount(workers);
    }
    ~WorkerCountGuard() { Engine::JobScheduler::SetWorkerCount(previous_); }
    WorkerCountGuard(const WorkerCountGuard&) = delete;
    WorkerCountGuard& operator=(const WorkerCountGuard&) = delete;

private:
    int previous_;
};

/// Parameterised by worker count: 0 (inline) and 8.
class JobsModes : public ::testing::TestWithParam<int> {
protected:
    WorkerCountGuard workers_{GetParam()};
};

inline std::string ModeName(const ::testing::TestParamInfo<int>& info) {
    return info.param == 0 ? "Inline" : std::to_string(info.param) + "Workers";
}

}  // namespace JobsTest
