/*
 * Each function takes the configuration record apart and hands its fields to the Bank.h overload
 * that does the work, so a caller holding a record and one holding loose values get the same
 * answer.
 */
#include "bankhost/BankConfig.h"

double SubbandRate(const BankConfig& c, int32_t subband) {
  return SubbandRate(c.settings, c.blockLength, c.sampleRate, subband);
}

void SubbandEdges(const BankConfig& c, int32_t subband, double* low, double* high) {
  SubbandEdges(c.settings, c.sampleRate, subband, low, high);
}

std::string DescribeBank(const BankConfig& c) {
  return DescribeBank(c.settings, c.blockLength, c.sampleRate);
}

std::string BlockLengthProblem(const BankConfig& c) {
  return BlockLengthProblem(c.settings, c.blockLength);
}

std::string ConfigurationRefused(const BankConfig& c, const std::string& why) {
  return ConfigurationRefused(c.settings, c.blockLength, c.sampleRate, why);
}
