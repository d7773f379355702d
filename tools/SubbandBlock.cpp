/*
 * Lays one allocation out as channel, then subband, then block, so that a subband's consecutive
 * blocks are contiguous and can be handed over as one run. For the serial layout a second buffer
 * per channel holds whole blocks instead; it exists only when inputStructure is nonzero, which
 * Scatter and Gather rely on. SignalRun does the same for full-band channels, with pointers into a
 * single buffer.
 */
#include "tools/SubbandBlock.h"

#include <algorithm>
#include <cstddef>

SubbandBlock::SubbandBlock(const BankConfig& o, int32_t channels, int32_t blocks)
    : m_channels(channels),
      m_count(SubbandCount(o.settings)),
      m_blockLength(o.blockLength),
      m_blocks(blocks),
      m_samples(static_cast<size_t>(channels) * static_cast<size_t>(o.blockLength) *
                    static_cast<size_t>(blocks),
                0.0),
      m_strides(static_cast<size_t>(m_count), int64_t{o.blockLength} * blocks) {
  // Offsets within one block grow with the run: 0, 4 and 6 become 0, 8 and 12 for 2 blocks. The
  // band pointers stay valid because m_samples is never resized.
  for (int32_t p = 0; p < m_count; ++p) {
    m_lengths.push_back(SubbandBlockLength(o.settings, o.blockLength, p));
    m_offsets.push_back(SubbandOffset(o.settings, o.blockLength, p) * blocks);
    m_bands.push_back(m_samples.data() + m_offsets.back());
  }
  if (o.settings.inputStructure != 0)
    m_serial.assign(static_cast<size_t>(channels),
                    std::vector<double>(static_cast<size_t>(o.blockLength) * blocks));
}

double* SubbandBlock::band(int32_t channel, int32_t subband) {
  // Strides are equal for all subbands (M × blocks), so the first serves for any of them.
  return m_bands[static_cast<size_t>(subband)] + channel * m_strides[0];
}

const double* SubbandBlock::band(int32_t channel, int32_t subband) const {
  return m_bands[static_cast<size_t>(subband)] + channel * m_strides[0];
}

void SubbandBlock::Scatter(int32_t blocks) {
  for (int32_t c = 0; c < channels(); ++c) {
    const double* from = serial(c);
    for (int32_t k = 0; k < blocks; ++k)
      for (int32_t p = 0; p < m_count; ++p) {
        // Block k of subband p starts k × length(p) into its band.
        std::copy_n(from, length(p), band(c, p) + static_cast<ptrdiff_t>(k) * length(p));
        from += length(p);
      }
  }
}

void SubbandBlock::Gather(int32_t blocks) {
  for (int32_t c = 0; c < channels(); ++c) {
    double* to = serial(c);
    for (int32_t k = 0; k < blocks; ++k)
      for (int32_t p = 0; p < m_count; ++p)
        to = std::copy_n(band(c, p) + static_cast<ptrdiff_t>(k) * length(p), length(p), to);
  }
}

SignalRun::SignalRun(int32_t channels, int64_t samples)
    : m_stride(samples), m_samples(static_cast<size_t>(channels * samples), 0.0) {
  for (int32_t c = 0; c < channels; ++c) {
    m_channels.push_back(m_samples.data() + c * samples);
    m_constChannels.push_back(m_channels.back());
  }
}
