/*
 * Opens a recording for splitting into subbands and hands it out in runs of whole blocks.
 * OpenFullBand turns away an input it cannot use and settles the bank's rate. FullBandRuns then
 * reads through that SoundReader, which it holds by reference, so the reader must outlive it. Next
 * goes on past the last sample until the blocks also cover the bank delay.
 */
#include "tools/FullBand.h"

#include <algorithm>

#include "tools/Bank.h"
#include "tools/SubbandFiles.h"

std::unique_ptr<SoundReader> OpenFullBand(const std::string& path, const CommonOptions& options,
                                          BankConfig* config, std::string* why) {
  auto input = std::make_unique<SoundReader>(path);
  if (!input->ok()) {
    *why = input->error();
    return nullptr;
  }
  if (input->frames() == 0) {
    *why = input->path() + " holds no samples";
    return nullptr;
  }
  *config = options.bank;
  // Has to come before the assignment below, after which the two rates could no longer differ.
  if (options.given.rate && config->sampleRate != input->rate()) {
    *why = input->path() + " is sampled at " + std::to_string(input->rate()) + " Hz, not at the " +
           std::to_string(config->sampleRate) + " Hz given";
    return nullptr;
  }
  config->sampleRate = input->rate();
  if (!CheckBlockLength(*config, why)) return nullptr;
  return input;
}

FullBandRuns::FullBandRuns(SoundReader& input, const BankConfig& config, int32_t delay,
                           int32_t perRun)
    : m_input(input),
      m_blockLength(config.blockLength),
      m_delay(delay),
      m_perRun(perRun),
      m_total(input.lengthKnown() ? SplitBlocks(input.frames(), delay, config.blockLength) : 0),
      m_run(input.channels(), m_blockLength * m_perRun) {}

bool FullBandRuns::Next(int64_t* blocks, std::string* why) {
  const int64_t m = m_blockLength;
  *blocks = 0;
  // A stream leaves m_total at 0, so the reader's position stands in for the length: 1000 samples
  // read, a delay of 100 and blocks of 256 make (1000 + 100 + 255) / 256 = 5 blocks.
  const bool more = m_total > 0 ? m_done < m_total
                                : m_done * m < m_input.position() + m_delay || !m_input.finished();
  if (!more) return true;
  int64_t n = m_total > 0 ? std::min(m_perRun, m_total - m_done) : m_perRun;
  if (!m_input.Read(n * m, m_run.channels())) {
    *why = m_input.error();
    return false;
  }
  // A stream that ended in this run needs only the blocks that reach past its tail.
  if (m_total == 0 && m_input.finished())
    n = std::min(n, (m_input.position() + m_delay + m - 1) / m - m_done);
  *blocks = std::max<int64_t>(n, 0);
  m_done += *blocks;
  return true;
}
