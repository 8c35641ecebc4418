// Developer and test overrides, read from the environment variable
// G_QUORVALEN_DEV as blank-separated key=value words:
//   port=N addr=A.B.C.D connections=N quiet=0|1 verbose=0|1 print=0|1
//   detect_ms=N request_ms=N first_ms=N idle_ms=N
// The *_ms words shorten the receive time limits so that tests need not
// wait for them. Unknown words are ignored.
#pragma once

class G_SOCKET;

void g_dev_settings_apply(G_SOCKET& server);
