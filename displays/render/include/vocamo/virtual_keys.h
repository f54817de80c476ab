// Key codes of the displays' key events (the virtual-key numbering their hosts expect) and the
// Qt keys they stand for.
#pragma once

#include <Qt>
#include <cstdint>

namespace vocamo::render {

struct QtKey {
  int key = 0;
  Qt::KeyboardModifiers modifiers;
};

// 0 for a key without a code.
inline uint16_t VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Space) return 32;
  if (key == Qt::Key_Plus && (modifiers & Qt::KeypadModifier)) return 107;
  if (key == Qt::Key_Minus && (modifiers & Qt::KeypadModifier)) return 109;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint16_t(65 + key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint16_t(48 + key - Qt::Key_0);
  if (key == Qt::Key_Left) return 37;
  if (key == Qt::Key_Up) return 38;
  if (key == Qt::Key_Right) return 39;
  if (key == Qt::Key_Down) return 40;
  return 0;
}

inline QtKey QtKeyFromVirtualKey(uint16_t code) {
  if (code == 32) return {Qt::Key_Space, Qt::NoModifier};
  if (code == 107) return {Qt::Key_Plus, Qt::KeypadModifier};
  if (code == 109) return {Qt::Key_Minus, Qt::KeypadModifier};
  if (code >= 65 && code <= 90) return {Qt::Key_A + (code - 65), Qt::NoModifier};
  if (code >= 48 && code <= 57) return {Qt::Key_0 + (code - 48), Qt::NoModifier};
  if (code >= 37 && code <= 40) return {Qt::Key_Left + (code - 37), Qt::NoModifier};
  return {};
}

}  // namespace vocamo::render
