# The shared sources the compact system leaves out: it has no ports, keyed
# queues or screen editor.  Paths are relative to src/.
set(VEMO_EXCLUDED
  kernel/ports.cpp
  kernel/kqueue.cpp
  shell/edit.cpp
)
