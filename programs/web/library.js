// The web program's imports from JavaScript.
mergeInto(LibraryManager.library, {
  // DosExit on the web: a JavaScript exception, not a C++ one, carries the
  // exit code past the program's frames (and any it slept in) to the page,
  // which started the run. Like DOS, it drops the process's stack.
  morvik_end_process: function(exit_code) {
    throw {morvik_exit_code: exit_code};
  },
});
