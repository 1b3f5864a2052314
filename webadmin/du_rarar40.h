// The web-administration library du-rarar40 as newinst calls it: HTML
// templates with directive lines, form input elements, the posted form, the
// port test and the error response. A C interface, so that any CGI program of
// the administration can load it.
#pragma once

#include <stdio.h>

#if defined(_WIN32)
#define DU_EXPORT __declspec(dllexport)
#else
#define DU_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// An open HTML template.
typedef struct du_html_file du_html_file;

// The administration configuration: a null-terminated array of writable texts.
// Entry 0 is the documentation mode: "1" full documentation, "0" express mode
// (a first character '0' drops the lines marked for full documentation).
DU_EXPORT char** get_mult_adm_config(int which);

// Opens <WENDREL_ROOT>/lib/webadmin/html/<name> and the response: its header
// lines (a UTF-8 Content-type, no framing, no type sniffing) are written here,
// and the caller ends the header block. A first line that is the directive
// RESPONSE_HEADER is skipped. A template that cannot be opened ends the
// request with an error response.
DU_EXPORT du_html_file* open_html_file(const char* name);

// The next line, whole and with its line end ("\n"; a CR before it is part of
// the line end). *line points into the handle and stays valid until the next
// call. Returns non-zero while a line was read; the handle is released at the
// end.
DU_EXPORT int next_html_line(du_html_file* file, char** line);

// Non-zero when the line is to be processed. A line marked for one
// documentation mode ("<!-- @full -->" or "<!-- @express -->" in front) is
// kept, without its mark, only in that mode.
DU_EXPORT int parse_line(char* line, char** config);

// Non-zero when the line is the directive "<!-- @NAME -->" (blanks around it
// allowed).
DU_EXPORT int directive_is(const char* line, const char* name);

// Writes <input type=.. name=.. value=.. extra> and a line feed; the value is
// HTML-escaped, the extra attribute text is the caller's own HTML.
DU_EXPORT void output_input(const char* type, const char* name, const char* value,
                            const char* extra);

// "ServerName": the host name the administration server is reached at (the
// request's SERVER_NAME, else this machine's host name). Null for other names.
DU_EXPORT const char* get_mag_var(const char* name);

// Reads the posted form (application/x-www-form-urlencoded) of CONTENT_LENGTH
// bytes from `in` (to its end without one). The request ends with an error
// response instead when the post comes from another origin than the form's
// (403; see README), the body is of another type (415), longer than 64 KiB
// (413, read no further), shorter than announced or malformed (400).
DU_EXPORT void post_begin(FILE* in);

// The decoded value of the first field of that name, or null when absent.
DU_EXPORT const char* get_cgi_var(const char* name, const char* unused1, const char* unused2);

// A decimal number from 1 to 65535, else the request ends with status 400.
DU_EXPORT int ValidatePort(const char* port);

// Writes a complete error response and ends the program: status 400 for code
// 3, 409 for code 8, 500 otherwise; the page shows the title (a generic one
// when null) and the message, HTML-escaped.
DU_EXPORT void report_error(int code, const char* title, const char* message)
    __attribute__((noreturn));

// A heap copy (malloc) of the text.
DU_EXPORT char* INTsystem_strdup(const char* text);

#ifdef __cplusplus
}
#endif
