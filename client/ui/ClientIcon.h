// The client's picture: its window and its notification-area icon.
#pragma once

#include <QIcon>

namespace zelvix::client {

// A small guide screen with two rows of programs and a green arrow that
// brings new listings, drawn at the sizes desktops ask for.
QIcon ClientIcon();

}  // namespace zelvix::client
