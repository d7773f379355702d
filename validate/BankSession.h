// What kvvalidate's two bank-aware files (ChecksBank: SubbandMixer, ChecksSplitter:
// SubbandSplitter) do alike with an instance of either half: walk every setting of the
// bank, bring a Session to one, read a text, and judge the pins and the blocks it gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "validate/Check.h"
#include "validate/Session.h"

// Every setting of the bank: both trees, 1 to MAX_STAGES stages, the four designs, both
// layouts.
std::vector<BankSettings> EveryBankSetting();

// Sets the four bank properties of an instance whose properties are registered (NewSession)
// to `s`, then the host's frame length to `blockLength`.
void ConfigureHalf(Session& session, const BankSettings& s, int32_t blockLength);

// The text property `id` as the plug-in wrote it, up to its first NUL.
std::string TextOf(Session& session, int32_t id);

// Judges one side's pins of a half in `s` at `blockLength`: a pin per subband (or one with
// every subband in turn for the one-pin layout), each of the subband's block length.
// `side` names them in the failures ("input", "output"). False when their count is wrong,
// which leaves nothing more to judge of them.
bool CheckSubbandPins(CheckContext& c, const std::string& state, const BankSettings& s,
                      int32_t blockLength, const std::vector<int32_t>& lengths, const char* side);

// Judges what a configured half tells of its blocks in `s`: its info text gives the bank's
// delay, and three blocks are processed whole and clean.
void CheckDelayTextAndBlocks(CheckContext& c, Session& session, const std::string& state,
                             const BankSettings& s);

// Judges a round trip through both halves in `s`: `y` (what `whose` gave) must be `x`
// delayed by the bank delay to at least 30 dB. The designs are near-perfect reconstruction
// filters: 32E, the shallowest, gives about 38 dB, the others 56 dB and more.
void CheckRoundTrip(CheckContext& c, const std::string& state, const BankSettings& s,
                    const std::vector<double>& x, const std::vector<double>& y,
                    const std::string& whose);
