// Closing all channels: text files and tables alike.
#pragma once

namespace plat {

void CloseAll();

}  // namespace plat
