// Response statuses: the enumerator indexes HTTP_STATUS_ARR, whose entry is
// the whole text written after "HTTP/1.1 " on the status line.
#pragma once

#include <cstddef>
#include <cstdint>

enum HTTP_STATUS : uint32_t {
    HTTP_STATUS_100 = 0,
    HTTP_STATUS_101 = 1,
    HTTP_STATUS_200 = 2,
    HTTP_STATUS_201 = 3,
    HTTP_STATUS_202 = 4,
    HTTP_STATUS_203 = 5,
    HTTP_STATUS_204 = 6,
    HTTP_STATUS_205 = 7,
    HTTP_STATUS_206 = 8,
    HTTP_STATUS_300 = 9,
    HTTP_STATUS_301 = 10,
    HTTP_STATUS_302 = 11,
    HTTP_STATUS_303 = 12,
    HTTP_STATUS_304 = 13,
    HTTP_STATUS_305 = 14,
    HTTP_STATUS_307 = 15,
    HTTP_STATUS_400 = 16,
    HTTP_STATUS_401 = 17,
    HTTP_STATUS_402 = 18,
    HTTP_STATUS_403 = 19,
    HTTP_STATUS_404 = 20,
    HTTP_STATUS_405 = 21,
    HTTP_STATUS_406 = 22,
    HTTP_STATUS_407 = 23,
    HTTP_STATUS_408 = 24,
    HTTP_STATUS_409 = 25,
    HTTP_STATUS_410 = 26,
    HTTP_STATUS_411 = 27,
    HTTP_STATUS_412 = 28,
    HTTP_STATUS_413 = 29,
    HTTP_STATUS_414 = 30,
    HTTP_STATUS_415 = 31,
    HTTP_STATUS_416 = 32,
    HTTP_STATUS_417 = 33,
    HTTP_STATUS_418 = 34,
    HTTP_STATUS_422 = 35,
    HTTP_STATUS_423 = 36,
    HTTP_STATUS_431 = 37,
    HTTP_STATUS_444 = 38,
    HTTP_STATUS_500 = 39,
    HTTP_STATUS_501 = 40,
    HTTP_STATUS_502 = 41,
    HTTP_STATUS_503 = 42,
    HTTP_STATUS_504 = 43,
    HTTP_STATUS_505 = 44,
    HTTP_STATUS_LENGTH = 45
};

// "200 OK" and so on, indexed by HTTP_STATUS; nullptr follows the last one.
extern const char* const HTTP_STATUS_ARR[HTTP_STATUS_LENGTH + 1];
