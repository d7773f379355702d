/*
 * Brings a plug-in instance from its library to the running state in the constructor, which gives
 * up at the first step that fails and keeps that step's reason; the text and reset calls then act
 * only on an instance that got all the way.
 */
#include "bankhost/HostedHalf.h"

HostedHalf::HostedHalf(const PluginLibrary& library, const BankSettings& settings,
                       int32_t blockLength, int32_t sampleRate, Configure configure)
    : m_library(library),
      m_host(library, blockLength, sampleRate),
      m_settings(settings),
      m_blockLength(blockLength) {
  if (!library.loaded()) {
    m_error = library.error();
    return;
  }
  if (!m_host.created()) {
    m_error = library.path() + " gave no instance";
    return;
  }
  if (!configure(m_host, settings, blockLength, &m_error)) return;
  m_reportedDelay = ReportedDelay(m_host);
  m_host.Start();
  // Set last, so every early return above leaves the object unready.
  m_ready = true;
}

HostedHalf::~HostedHalf() = default;

std::string HostedHalf::Text(int32_t propertyId) {
  return m_ready ? m_host.ReadText(propertyId) : std::string();
}

void HostedHalf::Reset() {
  if (!m_ready) return;
  m_host.Stop();
  m_host.Start();
}
