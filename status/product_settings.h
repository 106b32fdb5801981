// Product settings of the status window program.
#pragma once

// Opened by a click on the product link (link 1) and on the maker link (link 2).
inline constexpr char ProductWebAddress[] = "http://www.talvex.example/huevanta/";
inline constexpr char MakerWebAddress[] = "http://www.talvex.example/";
