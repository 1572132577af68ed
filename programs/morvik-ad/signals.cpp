#include "programs/morvik-ad/signals.h"

#include <pthread.h>

#include <memory>

namespace morvik {

SignalWatcher::SignalWatcher(const std::vector<int>& signals, std::function<void(int)> on_signal)
    : on_signal_(std::move(on_signal)) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGUSR1);  // how the destructor stops the thread
  for (int signal : signals) sigaddset(&signals_, signal);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  thread_ = std::thread([this] {
    UseAlternateSignalStack();
    while (true) {
      int signal = 0;
      if (sigwait(&signals_, &signal) != 0) continue;
      if (signal == SIGUSR1) {
        if (stopping_) return;  // our own stop request
        continue;
      }
      on_signal_(signal);
    }
  });
}

SignalWatcher::~SignalWatcher() {
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
  // Signals that came in meanwhile stay pending and would fire on unblocking;
  // the process is about to end, so they stay blocked.
}

namespace {

// Every signal whose default action ends the process, but the break signals
// and SIGUSR1, which the watchers take.
constexpr int kFatalSignals[] = {
    SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGQUIT,   SIGTRAP, SIGSYS,
    SIGPIPE,   SIGALRM, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

std::atomic<void (*)()> restore_before_death{nullptr};
struct sigaction previous_actions[NSIG];

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  if (void (*restore)() = restore_before_death.exchange(nullptr)) restore();
  const struct sigaction& previous = previous_actions[signal];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
  // Nothing ended the process: end it by the signal itself.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t this_signal;
  sigemptyset(&this_signal);
  sigaddset(&this_signal, signal);
  sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
  raise(signal);
}

// An alternate stack for one thread, taken back when the thread ends.
class AlternateStack {
 public:
  AlternateStack() : memory_(new char[kSize]) {
    stack_t stack{};
    stack.ss_sp = memory_.get();
    stack.ss_size = kSize;
    sigaltstack(&stack, nullptr);
  }
  ~AlternateStack() {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }

 private:
  static constexpr size_t kSize = 64 * 1024;
  std::unique_ptr<char[]> memory_;
};

}  // namespace

void UseAlternateSignalStack() {
  thread_local AlternateStack stack;
}

void InstallFatalSignalHandlers(void (*restore)()) {
  UseAlternateSignalStack();
  restore_before_death = restore;
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) {
    struct sigaction& previous = previous_actions[signal];
    if (sigaction(signal, nullptr, &previous) != 0) continue;
    // An ignored signal ends nothing; one we already handle stays as it is.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction == OnFatalSignal) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace morvik
