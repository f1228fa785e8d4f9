// Every text the setup program shows, by key, with its English wording: the one table the wizard,
// the uninstaller and the message boxes look their texts up in (package/ui_texts.h), and against
// which kestrin-pack checks each translation file (tools/translation_file.h).
//
// A text's number is its place in this table, and a translation in the package lists its texts in
// this order; so a new text is added at the end, never in between: one line here and one line in
// each file of languages/. A translation that has fewer texts (one recorded by an older setup
// program) shows the English wording of the ones it lacks.
//
// %1, %2 and %3 stand for what the program fills in (the product's name, a folder, a number); a
// translation holds the same ones as the English text, in any order. A % that is not followed by
// 1, 2 or 3 stands for itself.
#pragma once

namespace kestrin {

// KESTRIN_MESSAGE(key, English)
#define KESTRIN_MESSAGES(KESTRIN_MESSAGE)                                                                             \
  KESTRIN_MESSAGE(button_next, "&Next  >")                                                                            \
  KESTRIN_MESSAGE(button_back, "<  &Back")                                                                            \
  KESTRIN_MESSAGE(button_cancel, "&Cancel")                                                                           \
  KESTRIN_MESSAGE(button_finish, "&Finish")                                                                           \
  KESTRIN_MESSAGE(installer_caption, "%1 Installer - Kestrin")                                                        \
  KESTRIN_MESSAGE(welcome_title, "Welcome to the %1 installer!")                                                      \
  KESTRIN_MESSAGE(welcome_text, "Kestrin will install %1 on your computer.")                                          \
  KESTRIN_MESSAGE(close_others, "It is recommended that you close all other applications before continuing.")        \
  KESTRIN_MESSAGE(click_next, "Click 'Next' to continue.")                                                            \
  KESTRIN_MESSAGE(license_title, "License Agreement")                                                                 \
  KESTRIN_MESSAGE(license_text, "Please read the following license agreement carefully.")                             \
  KESTRIN_MESSAGE(license_agree, "I have read and agree to the terms of the license agreement.")                      \
  KESTRIN_MESSAGE(password_title, "Password")                                                                         \
  KESTRIN_MESSAGE(password_text, "This installation is protected by a password. Please enter it to continue.")        \
  KESTRIN_MESSAGE(destination_title, "Destination")                                                                   \
  KESTRIN_MESSAGE(destination_text, "Install %1 to:")                                                                 \
  KESTRIN_MESSAGE(button_change, "Change...")                                                                         \
  KESTRIN_MESSAGE(click_next_install, "Click 'Next' to begin installing %1.")                                         \
  KESTRIN_MESSAGE(installing_title, "Installation in Progress")                                                       \
  KESTRIN_MESSAGE(installing_text, "Installing %1...")                                                                \
  KESTRIN_MESSAGE(cancelling, "Cancelling installation...")                                                           \
  KESTRIN_MESSAGE(finish_title, "Installation Completed!")                                                            \
  KESTRIN_MESSAGE(finish_text, "%1 was successfully installed on your computer.")                                     \
  KESTRIN_MESSAGE(run_program, "Run %1.")                                                                             \
  KESTRIN_MESSAGE(view_readme, "View the readme file.")                                                               \
  KESTRIN_MESSAGE(click_finish, "Click 'Finish' to exit Kestrin.")                                                    \
  KESTRIN_MESSAGE(uninstaller_caption, "%1 Uninstaller - Kestrin")                                                    \
  KESTRIN_MESSAGE(uninstall_welcome_title, "Welcome to the %1 Uninstaller!")                                          \
  KESTRIN_MESSAGE(uninstall_welcome_text, "Kestrin will uninstall %1 from your computer.")                            \
  KESTRIN_MESSAGE(click_next_uninstall, "Click 'Next' to begin uninstalling %1.")                                     \
  KESTRIN_MESSAGE(uninstall_finish_title, "Uninstall Complete!")                                                      \
  KESTRIN_MESSAGE(uninstall_finish_text, "%1 was successfully removed from your computer.")                           \
  KESTRIN_MESSAGE(uninstall_incomplete_title, "Uninstall Incomplete")                                                 \
  KESTRIN_MESSAGE(uninstall_incomplete_text, "%1 could not be removed completely.")                                   \
  KESTRIN_MESSAGE(cancel_install_question, "Are you sure you want to cancel this installation?")                      \
  KESTRIN_MESSAGE(cancel_uninstall_question, "Are you sure you want to cancel this uninstall?")                       \
  KESTRIN_MESSAGE(install_failed, "An error occurred during the installation process.")                               \
  KESTRIN_MESSAGE(no_rights, "Kestrin needs administrator rights for this: please start it again as an administrator.") \
  KESTRIN_MESSAGE(no_package, "No install files attached!")                                                           \
  KESTRIN_MESSAGE(package_unreadable, "The install package could not be read.")                                       \
  KESTRIN_MESSAGE(damaged_installer, "The installer is damaged or incomplete. Please download it again.")             \
  KESTRIN_MESSAGE(wrong_password, "The password is not correct.")                                                     \
  KESTRIN_MESSAGE(no_program_files, "The Program Files folder cannot be read from the registry (%1).")                \
  KESTRIN_MESSAGE(other_product,                                                                                      \
                  "\"%1\" is installed as part of %2, whose uninstall information installing %3 would take over.") \
  KESTRIN_MESSAGE(install_anyway, "%1 Install anyway?")                                                               \
  KESTRIN_MESSAGE(another_run, "Another setup or uninstall of %1 is running.")                                        \
  KESTRIN_MESSAGE(log_refused, "The log file \"%1\" cannot be written there.")                                        \
  KESTRIN_MESSAGE(folder_empty, "Please enter the folder to install into.")                                           \
  KESTRIN_MESSAGE(folder_relative,                                                                                    \
                  "Please enter the destination folder as a full path, beginning with a drive (such as C:\\) or a "  \
                  "network share (\\\\server\\share).")                                                               \
  KESTRIN_MESSAGE(folder_too_long, "The destination folder's path is too long. Please choose a shorter one.")         \
  KESTRIN_MESSAGE(folder_invalid,                                                                                     \
                  "The destination folder's path is not valid. Folder names cannot contain any of these characters: " \
                  "< > : \" | ? * and cannot be device names such as NUL or COM1.")                                  \
  KESTRIN_MESSAGE(record_unreadable,                                                                                  \
                  "The uninstall information for this program could not be read (%1). Nothing was uninstalled.")     \
  KESTRIN_MESSAGE(record_missing, "Could not find uninstall information for this program.")                           \
  KESTRIN_MESSAGE(record_other_product, "The uninstall information of %1 belongs to %2, not to %3. Nothing was uninstalled.")    \
  KESTRIN_MESSAGE(file_list_unreadable, "The list of installed files \"%1\" could not be read. Nothing was uninstalled.") \
  KESTRIN_MESSAGE(file_left, "\"%1\" could not be removed. Close the program if it runs, and uninstall again.")       \
  KESTRIN_MESSAGE(files_left,                                                                                         \
                  "\"%1\" and %2 more files could not be removed. Close the program if it runs, and uninstall again.") \
  KESTRIN_MESSAGE(not_own_folder,                                                                                     \
                  "The folder \"%1\" is not the program's own folder and will not be removed. Nothing was uninstalled.") \
  KESTRIN_MESSAGE(folder_kept, "The folder \"%1\" was kept, because it holds files that were not installed with %2.") \
  KESTRIN_MESSAGE(select_folder, "Select Folder")                                                                     \
  KESTRIN_MESSAGE(button_ok, "OK")                                                                                    \
  KESTRIN_MESSAGE(button_cancel_plain, "Cancel")                                                                      \
  KESTRIN_MESSAGE(no_valid_folder, "You have not specified a valid folder.\nPlease select a folder and click OK.")     \
  KESTRIN_MESSAGE(verifying, "Verifying installer: %1%")                                                              \
  KESTRIN_MESSAGE(unexpected_error, "Kestrin stopped because of an unexpected error.")                                \
  KESTRIN_MESSAGE(caption_warning, "Warning")                                                                         \
  KESTRIN_MESSAGE(caption_error, "Error")                                                                             \
  KESTRIN_MESSAGE(caption_information, "Information")                                                                 \
  KESTRIN_MESSAGE(uninstall_shortcut, "Uninstall %1")                                                                 \
  KESTRIN_MESSAGE(language_caption, "Select Setup Language")                                                          \
  KESTRIN_MESSAGE(language_text, "Select the language to use during the installation:")                              \
  KESTRIN_MESSAGE(needs_64bit, "This product needs 64-bit Windows.")                                                  \
  KESTRIN_MESSAGE(all_users, "Install for all users of this computer")                                                \
  KESTRIN_MESSAGE(raise_refused, "Installing for all users needs administrator rights. Install for yourself only, or cancel.") \
  KESTRIN_MESSAGE(scope_fixed, "/ALLUSERS and /CURRENTUSER cannot change this product's scope.")                      \
  KESTRIN_MESSAGE(downgrade, "%1 %2 is installed; %3 is an older version.")                                           \
  KESTRIN_MESSAGE(files_in_use,                                                                                       \
                  "These programs use files that need to be replaced or removed:\n\n%1\nClose them and click "       \
                  "Try Again, or click Continue to have them closed. Files still in use are then replaced or removed " \
                  "when Windows restarts.")                                                                           \
  KESTRIN_MESSAGE(restart_needed, "Some files were in use: Windows must be restarted to finish.")                    \
  KESTRIN_MESSAGE(folder_shared,                                                                                      \
                  "The destination folder cannot be the Windows folder or a drive's root, which hold far more than "  \
                  "one program. Please choose a folder of the program's own.")

// Texts in English whatever the language in use: the log's, the command line's help, the engine's
// reasons for a failed file. They are kept here, after the translated ones, so that the program
// carries them compressed with those (builtin_texts.h); no translation holds them, and UiText
// gives them in English.
#define KESTRIN_ENGLISH_ONLY(KESTRIN_MESSAGE)                                                                         \
  KESTRIN_MESSAGE(switches_help,                                                                                      \
                  "Switches, in any order:\r\n"                                                                       \
                  "/S\tsilent: no window and no questions\r\n"                                                        \
                  "/D=<folder>\tthe destination folder; last, unquoted\r\n"                                           \
                  "/DIR=\"<folder>\"\tthe destination folder\r\n"                                                     \
                  "/LOG=<file>\twrite a log of the run\r\n"                                                            \
                  "/PASSWORDFILE=<file>\tthe password of an encrypted package (or KESTRIN_PASSWORD)\r\n"               \
                  "/?\tthis list\r\n"                                                                                  \
                  "/ALLUSERS\tfor all users\r\n"                                                                       \
                  "/CURRENTUSER\tfor the current user only\r\n"                                                        \
                  "/ALLOWDOWNGRADE\t/S may replace a newer version\r\n"                                                \
                  "/CLOSEAPPLICATIONS\t/S closes applications holding files\r\n\r\n"                                   \
                  "Exit codes: 0 done, 1 cancelled, 2 failed, 3 no package or no installation record, "               \
                  "4 bad command line, 5 not enough rights, 8 newer version installed, 9 files in use, 3010 restart "  \
                  "needed.\r\n"                                                                                        \
                  "/LANG=<code>\tthe language of the setup (de, pt-BR, ...), else the user's own")                    \
  KESTRIN_MESSAGE(seek_failed, "Could not read from VKF file. Perhaps another file is writing to it?")                \
  KESTRIN_MESSAGE(short_read, "Could not read from VKF file.  Perhaps another file is writing to it.")                \
  KESTRIN_MESSAGE(write_failed, "Error writing to file.  File may be in use by another program.")                     \
  KESTRIN_MESSAGE(no_password, "The install package is encrypted and no password was given.")                         \
  KESTRIN_MESSAGE(password_mismatch, "The password does not match the install package.")                                 \
  KESTRIN_MESSAGE(unusable_folder, "The destination folder is not a full, valid path.")                               \
  KESTRIN_MESSAGE(no_memory, "Not enough memory to unpack the installation.")                                         \
  KESTRIN_MESSAGE(needs_password_unattended,                                                                          \
                  "the install package is encrypted: give its password in KESTRIN_PASSWORD or with /PASSWORDFILE=")   \
  KESTRIN_MESSAGE(own_file_unreadable, "the setup program's own file cannot be read")                                 \
  KESTRIN_MESSAGE(own_file_unreadable_logged, "Error: the setup program's own file cannot be read")                   \
  KESTRIN_MESSAGE(licence_accepted_silently, "Licence agreement: accepted by the silent switch")                      \
  KESTRIN_MESSAGE(kept_folder, "Kept folder (it holds files that were not installed): ")                              \
  KESTRIN_MESSAGE(not_closed_silently, "files in use (/CLOSEAPPLICATIONS closes their programs)")

// Numbers every text by its place in the lists: the first key gets 0, and each later key one more
// than the key before it, so button_next is 0, button_back 1 and button_cancel 2. kEnglishTexts
// below expands the same two lists in the same order, so the text with number n starts after the
// n-th NUL of that array. The two must go on expanding the same lists in the same order, or a key
// would name another key's text. The enum is unscoped: its keys are names directly in namespace
// kestrin, so a key must not clash with another name there, and it converts to int by itself.
enum TextId : int {
// Takes the key of a list entry and drops its wording; the comma it leaves behind makes each entry
// one enumerator. No value is written, so the compiler counts on from the enumerator before. The
// same key twice, in one list or across both, does not compile, because an enum cannot declare a
// name twice. The macro is needed only inside this enum and is undefined right after it.
#define KESTRIN_MESSAGE_ID(key, english) key,
  // The list gets the macro's name without arguments and applies it to each of its entries, which
  // is how one table yields numbers here and texts in kEnglishTexts. The translated texts come
  // first, so their numbers run from 0 without a gap and depend on nothing but their place in this
  // list. An entry put in between would raise the number of every text after it by one, while a
  // translation already recorded would still hold its texts at the old places.
  KESTRIN_MESSAGES(KESTRIN_MESSAGE_ID)
  kTextCount,  // the translated texts'
  // Sets the count back by one, so that the next enumerator gets the value of kTextCount again.
  // kTextCount is a count and has no text in kEnglishTexts, yet as an enumerator it uses up a
  // number; without this line each English-only key would be one too high and name the text after
  // its own. With three translated texts, numbered 0, 1 and 2, kTextCount is 3, this is 2, and the
  // first English-only key is 3, the place of the fourth text. The value equals that of the last
  // translated key, so it is a step in the counting and not the number of a further text.
  kEnglishOnlyBefore = kTextCount - 1,
  // The English-only keys carry on where the translated ones end: switches_help equals kTextCount,
  // seek_failed is kTextCount + 1, and so on. Comparing a number with kTextCount therefore tells
  // the two kinds apart: below it the text is a translated one, from it upwards English only.
  // Because switches_help and kTextCount share a value, they cannot both be case labels of one
  // switch. A text added at the end of the translated list moves all these numbers up by one,
  // which leaves the translated numbers as they were; so use these keys by name and don't store
  // their values.
  KESTRIN_ENGLISH_ONLY(KESTRIN_MESSAGE_ID)
#undef KESTRIN_MESSAGE_ID
};

// The English texts, one after the other, each ended by a NUL: the setup program's built-in
// language, in the layout a translation's texts have in the package, then the English-only ones.
inline constexpr char kEnglishTexts[] =
#define KESTRIN_MESSAGE_TEXT(key, english) english "\0"
    KESTRIN_MESSAGES(KESTRIN_MESSAGE_TEXT) KESTRIN_ENGLISH_ONLY(KESTRIN_MESSAGE_TEXT)
#undef KESTRIN_MESSAGE_TEXT
    ;

}  // namespace kestrin
