// Status codes of the signal primitives.
#pragma once

#include <cstdint>

enum Status : int32_t {
  STATUS_OK = 0,               // success
  STATUS_BAD_COUNT = -6,       // a vector's sample count is zero or negative
  STATUS_NULL_POINTER = -8,    // a required pointer is null
  STATUS_NO_MEMORY = -9,       // allocating a state's memory block failed
  STATUS_WRONG_STATE = -17,    // the object passed as a FirState does not begin with FIR_STATE_TAG
  STATUS_BAD_TAP_COUNT = -26,  // the tap count given to FirCreate is zero or negative
};
