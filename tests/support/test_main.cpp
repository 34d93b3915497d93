// The test programs' entry. On Windows the linker gives the main thread its 64 MiB stack; on POSIX
// the main thread's stack is fixed by the environment, so the tests run on a thread that has one.
#include <gtest/gtest.h>

#if defined(_WIN32)

#include <windows.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Programs the tests start belong to a job that ends with this process, so none outlives a
  // failed run (and keeps the test runner waiting on its output).
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr) {
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    AssignProcessToJobObject(job, GetCurrentProcess());
  }
  return RUN_ALL_TESTS();
}

#else

#include <pthread.h>

#include <cstdio>

namespace {

constexpr std::size_t kStackBytes = 64u << 20;

void* run_all(void* result) {
  *static_cast<int*>(result) = RUN_ALL_TESTS();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackBytes);
  int result = 1;
  pthread_t thread;
  if (pthread_create(&thread, &attributes, run_all, &result) != 0) {
    std::fputs("Cannot start the test thread\n", stderr);
    return 1;
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return result;
}

#endif
