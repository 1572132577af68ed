// The web program's imports from JavaScript.
mergeInto(LibraryManager.library, {
  // DosExit on the web: a JavaScript exception, not a C++ one, carries the
  // exit code past the program's frames (and any it slept in) to the page,
  // which started the run. Like DOS, it drops the process's stack.
  morvik_end_process: function(exit_code) {
    throw {morvik_exit_code: exit_code};
  },
  // The program's every wait: the page (page.js) wakes it.
  morvik_sleep__deps: ['$Asyncify'],
  morvik_sleep: function(milliseconds, until_shown) {
    return Asyncify.handleSleep(
        (wake_up) => Module['morvikSleep'](milliseconds, until_shown != 0, wake_up));
  },
});
