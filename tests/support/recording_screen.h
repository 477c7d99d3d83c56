// A ScreenServices that writes down every call as one readable line, for
// tests that check the exact sequence of drawing a routine makes. Give it a
// real Screen to forward to and the calls also draw (and PointColour reads
// the real pixel); without one it only records.
//
// The lines look like the calls, integers in decimal, no blanks after commas:
//   SetMode(12)  SetWidth(80)  ClearScreen()
//   Locate(1,56)  Locate(1,56,off)  Locate(-,5)     "-" = coordinate left as is,
//                                                   ",off" only when cursorOff
//   SetColor(15)  SetColor(15,1)
//   PrintText(<the bytes as given>)  NewLine()
//   DrawLine(0,286,639,286,8)  DrawLine(...,box)  DrawLine(...,filledBox)
//   DrawCircle(25,200,10,15,1)  DrawCircle(320,356,10,4,0.5)   last = aspect
//   Paint(0,180,1)  PointColour(305,20)
//   DrawTurtle(BM 25,210 C15)
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace vx {

class RecordingScreen : public ScreenServices {
 public:
  explicit RecordingScreen(ScreenServices* target = nullptr) : target_(target) {}

  // Every call so far, oldest first. Tests may clear it between steps.
  std::vector<std::string> calls;
  // What PointColour returns when there is no target to read from.
  int pointColour = 0;

  void SetMode(int mode) override {
    Record("SetMode(" + Int(mode) + ")");
    if (target_) target_->SetMode(mode);
  }
  void SetWidth(int columns) override {
    Record("SetWidth(" + Int(columns) + ")");
    if (target_) target_->SetWidth(columns);
  }
  void ClearScreen() override {
    Record("ClearScreen()");
    if (target_) target_->ClearScreen();
  }
  void Locate(std::optional<int> row, std::optional<int> column, bool cursorOff = false) override {
    Record("Locate(" + Opt(row) + "," + Opt(column) + (cursorOff ? ",off)" : ")"));
    if (target_) target_->Locate(row, column, cursorOff);
  }
  void SetColor(int foreground, std::optional<int> background = std::nullopt) override {
    Record("SetColor(" + Int(foreground) + (background ? "," + Int(*background) : "") + ")");
    if (target_) target_->SetColor(foreground, background);
  }
  void PrintText(std::string_view text) override {
    Record("PrintText(" + std::string(text) + ")");
    if (target_) target_->PrintText(text);
  }
  void NewLine() override {
    Record("NewLine()");
    if (target_) target_->NewLine();
  }
  void DrawLine(int x1, int y1, int x2, int y2, int colour,
                LineStyle style = LineStyle::kLine) override {
    const char* suffix = style == LineStyle::kBox         ? ",box"
                         : style == LineStyle::kFilledBox ? ",filledBox"
                                                          : "";
    Record("DrawLine(" + Int(x1) + "," + Int(y1) + "," + Int(x2) + "," + Int(y2) + "," +
           Int(colour) + suffix + ")");
    if (target_) target_->DrawLine(x1, y1, x2, y2, colour, style);
  }
  void DrawCircle(int x, int y, int radius, int colour, double aspect = 1.0) override {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", aspect);
    Record("DrawCircle(" + Int(x) + "," + Int(y) + "," + Int(radius) + "," + Int(colour) + "," +
           buffer + ")");
    if (target_) target_->DrawCircle(x, y, radius, colour, aspect);
  }
  void Paint(int x, int y, int colour) override {
    Record("Paint(" + Int(x) + "," + Int(y) + "," + Int(colour) + ")");
    if (target_) target_->Paint(x, y, colour);
  }
  int PointColour(int x, int y) override {
    Record("PointColour(" + Int(x) + "," + Int(y) + ")");
    return target_ ? target_->PointColour(x, y) : pointColour;
  }
  void DrawTurtle(std::string_view commands) override {
    Record("DrawTurtle(" + std::string(commands) + ")");
    if (target_) target_->DrawTurtle(commands);
  }

 private:
  void Record(std::string line) { calls.push_back(std::move(line)); }
  static std::string Int(int value) { return std::to_string(value); }
  static std::string Opt(std::optional<int> value) { return value ? Int(*value) : "-"; }

  ScreenServices* target_;
};

}  // namespace vx
