#pragma once
// The pick codes of the menu tree: what the menus hand to the despatcher
// when a pick is chosen. A pick that opens a topic has code 0.
#include <cstdint>

namespace pick {
inline constexpr int16_t About = 1;
inline constexpr int16_t DownloadXmodem = 10;
inline constexpr int16_t DownloadXmodem1K = 12;
inline constexpr int16_t DownloadYmodem = 13;
inline constexpr int16_t UploadXmodem = 20;
inline constexpr int16_t UploadXmodem1K = 22;
inline constexpr int16_t UploadYmodem = 23;
inline constexpr int16_t HostMode = 32;
inline constexpr int16_t LocalEcho = 33;
inline constexpr int16_t Restore = 34;
inline constexpr int16_t Save = 35;
inline constexpr int16_t FirstPort = 40;  // COM1; 40 to 43
inline constexpr int16_t LastPort = 43;
inline constexpr int16_t FirstLine = 50;  // "1200,N,8,1"; 50 to 57
inline constexpr int16_t LastLine = 57;
inline constexpr int16_t QuitNo = 998;
inline constexpr int16_t QuitYes = 999;
}  // namespace pick
