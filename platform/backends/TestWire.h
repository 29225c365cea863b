#pragma once
// The in-process line for tests: the far end is the test itself (or a scripted
// peer built on it). It sees every byte the UART sends, in order, can send
// bytes (with line errors) and move DCD, CTS, DSR and RI, and records what the
// UART does to DTR, RTS, the line settings and the break bit.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/LineBackend.h"

namespace pc {

class TestWire final : public LineBackend {
 public:
  // The far end's side.
  void Send(uint8_t byte, uint8_t errors = 0) { toUart_.push_back({byte, errors}); }
  void Send(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Send(b);
  }
  void Send(const std::string& text) {
    for (char c : text) Send(static_cast<uint8_t>(c));
  }
  size_t Unreceived() const { return toUart_.size(); }

  const std::vector<uint8_t>& Sent() const { return sent_; }
  std::vector<uint8_t> TakeSent() { return std::exchange(sent_, {}); }

  void SetModemInputs(const ModemInputs& inputs) {
    inputsMoved_ |= !(inputs == inputs_);
    inputs_ = inputs;
  }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  LineSettings Settings() const { return settings_; }
  bool BreakOn() const { return break_; }

  // From now on the line refuses new settings with this errno value (0:
  // takes them again), keeping the ones it had.
  void RefuseSettings(int error) { refusal_ = error; }

  // While held, the UART's transmitter stalls: its THR byte is not taken.
  void HoldTransmit(bool hold) { budget_ = hold ? 0 : -1; }
  // Takes n more bytes, then holds.
  void AllowTransmit(int n) { budget_ = n; }

  // A scripted peer: OnTransmit sees each byte as the line takes it; OnPump
  // runs at every boundary and may send.
  std::function<void(uint8_t)> OnTransmit;
  std::function<void()> OnPump;

  // LineBackend
  bool Pump() override {
    if (OnPump) OnPump();
    return std::exchange(inputsMoved_, false);  // the UART reads the new levels at once
  }
  bool Receive(RxByte& out) override {
    if (toUart_.empty()) return false;
    out = toUart_.front();
    toUart_.pop_front();
    return true;
  }
  bool Transmit(uint8_t byte) override {
    if (budget_ == 0) return false;
    if (budget_ > 0) --budget_;
    sent_.push_back(byte);
    if (OnTransmit) OnTransmit(byte);
    return true;
  }
  ModemInputs ReadModemInputs() override { return inputs_; }
  void SetModemOutputs(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
  }
  int ApplyLineSettings(const LineSettings& settings) override {
    if (refusal_ != 0) return refusal_;
    settings_ = settings;
    return 0;
  }
  void SetBreak(bool on) override { break_ = on; }
  bool CarriesBreak() const override { return true; }
  std::string Describe() const override { return "test wire"; }

 private:
  std::deque<RxByte> toUart_;
  std::vector<uint8_t> sent_;
  ModemInputs inputs_;
  bool inputsMoved_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  bool break_ = false;
  int budget_ = -1;  // bytes the line still takes; -1: any number
  LineSettings settings_;
  int refusal_ = 0;
};

}  // namespace pc
