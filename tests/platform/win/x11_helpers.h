// X11 calls for the window tests beyond the window id the other desktop tests use too.
#pragma once

#include "tests/support/x11_window.h"

bool SendCloseRequest(unsigned long xid);
