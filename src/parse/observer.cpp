/*
 * Holds the one process-wide observer pointer, null until a watch is installed.
 */
#include "parse/observer.h"

std::atomic<const svac3_observer *> g_observer{nullptr};
