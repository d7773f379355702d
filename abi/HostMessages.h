// The host callback and every message the plug-in sends through it.
//
// Messages are sent synchronously from inside the plug-in's operations (and from inside
// LoadEffect, before the host holds the instance). A record passed by address in param2
// is valid only during the call; the host copies what it keeps.
#pragma once

#include <cstdint>

#include "abi/CallingConventions.h"

class KVEffect;

// The host's callback: `instance` is the sending effect, `param2` a value or a record
// address (hence pointer-sized; 32 bits in the host's process). Only the result of
// HOST_GET_SETTING is used as a value; the answers to HOST_SET_INPUT_PIN_COUNT,
// HOST_SET_OUTPUT_PIN_COUNT, HOST_KEEP_INPUT_PINS and HOST_KEEP_OUTPUT_PINS are passed back
// to the host's caller unexamined.
// Only the host's own header could settle its convention; cdecl is assumed, and the plug-in
// restores its stack pointer after every call, so a host whose callback pops its own
// arguments (stdcall) works as well.
using HostCallback = int32_t(KV_CDECL*)(KVEffect* instance, int32_t message, int32_t param1,
                                        intptr_t param2);

enum HostMessage : int32_t {
  HOST_SET_INPUT_PIN_COUNT =
      2,  // p1: input pin count, p2: 0 or the request's value; result passed back
  HOST_SET_OUTPUT_PIN_COUNT =
      3,  // p1: requested count, p2: the request's value; result passed back
  HOST_SET_INPUT_PIN_FORMAT =
      6,  // p1: input pin index, p2: PinFormat*; the record is reused, copy it
  HOST_SET_OUTPUT_PIN_FORMAT = 7,  // p1: 0, p2: PinFormat*; the output pin takes that format
  HOST_GET_INPUT_PIN_FORMAT = 8,   // p1: 0, p2: 60-byte PinFormat to fill, at least `type`
  HOST_GET_OUTPUT_PIN_FORMAT =
      9,                       // p1: 0, p2: 60-byte PinFormat to fill with the output pin's format
  HOST_GET_SETTING = 11,       // p1: 0 frame length, 1 sampling rate (Hz); p2: 1; result: the value
  HOST_ADD_PROPERTY = 27,      // p1: 1 for a bank setting, 0 otherwise; p2: PropertyDescriptor*
  HOST_REFRESH_PROPERTY = 29,  // p1: property id, p2: 0; the host may read the property again
  HOST_KEEP_INPUT_PINS = 129,  // p1: 0, p2: 0; result passed back
  HOST_KEEP_OUTPUT_PINS = 130,  // p1: 0, p2: 0; result passed back
};

// The two settings that HOST_GET_SETTING answers.
enum HostSetting : int32_t {
  SETTING_FRAME_LENGTH = 0,  // samples per block of a standard stream
  SETTING_SAMPLE_RATE = 1,   // sampling rate in Hz
};
