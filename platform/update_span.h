#pragma once
// The span of an update that must not be cut short: from the moment the drive list is locked to
// the end of the Start handler. While it is held the machine is kept from sleeping, shutting
// down or going idle, and a request to end the program waits for the span's end.
namespace omra {

class IUpdateSpan {
 public:
  virtual ~IUpdateSpan() = default;
  // The update begins. Whatever cannot be held (no login manager, say) leaves the update to run
  // as it would without.
  virtual void Enter() = 0;
  // The update has ended; what Enter held is given back. True when the program was asked to end
  // meanwhile: the window then closes.
  virtual bool Leave() = 0;
};

}  // namespace omra
