// How the three targets and the native edition differ in their text files,
// and the targets in their argument words: data, read by the one text layer
// and the one word splitter.
#pragma once

#include "runtime/common/argument_words.h"
#include "runtime/common/text_layer.h"

inline constexpr TextPolicy kDosTextPolicy = {
    /*name_limit=*/79,
    /*buffer_size=*/128,
    /*buffer_inline=*/true,
    LineEnds::kCarriageReturn,
    EndMarkRule::kEndsInput,
    ErrorRule::kKeptUntilTaken,
    MisuseCodes{/*never_named=*/102, /*not_open=*/103, /*not_reading=*/104, /*not_writing=*/105},
    /*partial_write_code=*/101,
    /*empty_name_is_standard=*/true,
};

inline constexpr TextPolicy kOs2TextPolicy = {
    /*name_limit=*/255,
    /*buffer_size=*/128,
    /*buffer_inline=*/true,
    LineEnds::kCarriageReturn,
    EndMarkRule::kEndsInput,
    ErrorRule::kKeptUntilTaken,
    MisuseCodes{/*never_named=*/102, /*not_open=*/103, /*not_reading=*/104, /*not_writing=*/105},
    /*partial_write_code=*/101,
    /*empty_name_is_standard=*/true,
};

inline constexpr TextPolicy kWin32TextPolicy = {
    /*name_limit=*/255,
    /*buffer_size=*/32760,
    /*buffer_inline=*/false,
    LineEnds::kCarriageReturnOrLineFeed,
    EndMarkRule::kEndsInputAfterLineEnd,
    ErrorRule::kClearedPerOperation,
    MisuseCodes{/*never_named=*/206, /*not_open=*/6, /*not_reading=*/6, /*not_writing=*/6},
    /*partial_write_code=*/0,
    /*empty_name_is_standard=*/false,
};

// The native edition: CR, LF and CR LF end a line, as on Windows; Ctrl-Z
// ends the input only where a line starts, and inside a line is text, as the
// list's CRC counts it (list_input/list_crc.cc); a buffer that reads at the
// speed of the machine.
inline constexpr TextPolicy kNativeTextPolicy = {
    /*name_limit=*/255,
    /*buffer_size=*/128 * 1024,
    /*buffer_inline=*/false,
    LineEnds::kCarriageReturnOrLineFeed,
    EndMarkRule::kEndsInputAtLineStart,
    ErrorRule::kClearedPerOperation,
    MisuseCodes{/*never_named=*/2, /*not_open=*/9, /*not_reading=*/9, /*not_writing=*/9},
    /*partial_write_code=*/0,
    /*empty_name_is_standard=*/false,
};

// The three targets keep their platforms' ways on the command line and in
// their messages, and take any list; the native edition those of this system.
inline constexpr Edition kTargetEdition = {/*unix_command_line=*/false, /*unix_console=*/false,
                                           /*refuses_lists_without_records=*/false};
inline constexpr Edition kNativeEdition = {/*unix_command_line=*/true, /*unix_console=*/true,
                                           /*refuses_lists_without_records=*/true};

// DOS: the command tail holds at most 127 characters, so no word is longer.
inline constexpr WordRules kDosWordRules = {WordSeparators::kBlankAndControl, 127, 0};
inline constexpr WordRules kOs2WordRules = {WordSeparators::kBlankAndControl, 255, 0};
inline constexpr WordRules kWin32WordRules = {WordSeparators::kBlankOnly, 255, 255};
