// Developer and test overrides, read from the environment variable
// G_QUORVALEN_DEV as blank-separated key=value words:
//   port=N addr=A.B.C.D connections=N quiet=0|1 verbose=0|1 print=0|1
//   detect_ms=N request_ms=N first_ms=N idle_ms=N send_ms=N
//   floor_bps=N rate_window_ms=N
//   root=DIR vdir=name|path,name|path min_gz=0|1 list_directories=0|1
//   ext_allow=a,b,c ext_block=a,b,c
// The *_ms words shorten the receive and send time limits and the window
// over which answers are measured, so that tests need not wait for them;
// floor_bps sets the rate below which an answer gives way under pressure
// (0: never); the others stand in for configuration keys.
// Values hold no blanks. Unknown words are ignored. They apply after the
// configuration file, at every load.
#pragma once

class G_SOCKET;

void g_dev_settings_apply(G_SOCKET& server);
