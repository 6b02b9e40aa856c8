#pragma once

// A view host as the desktop program lends the document one (CViewHost),
// for the layers below it: it holds the rotation, its speed and the show
// window's screen, and tells the document's listeners when they change, as
// the program's frame does. It has two screens.

#include "model/TreeDocument.h"

class FakeViewHost : public CViewHost {
 public:
  // Lent to document while the object lives.
  explicit FakeViewHost(CTreeDocument& document) : document_(document) { document_.SetViewHost(this); }
  ~FakeViewHost() override {
    if (document_.ViewHost() == this) document_.SetViewHost(nullptr);
  }
  FakeViewHost(const FakeViewHost&) = delete;
  FakeViewHost& operator=(const FakeViewHost&) = delete;

  bool Rotating() const override { return rotating; }
  void SetRotating(bool on) override {
    rotating = on;
    document_.Announce(change::kRotation);
  }
  double TurnSpeed() const override { return speed; }
  void SetTurnSpeed(double radiansPerSecond) override {
    speed = radiansPerSecond;
    document_.Announce(change::kRotation);
  }
  int ShowScreen() const override { return screen; }
  void SetShowScreen(int shown) override {
    screen = shown;
    document_.Announce(change::kShow);
  }
  int ScreenCount() const override { return 2; }

  bool rotating = false;
  double speed = 0.5;
  int screen = 0;

 private:
  CTreeDocument& document_;
};
