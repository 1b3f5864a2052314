/*
 * Writes the new-instance form to stdout. show_form opens the install.html template, fills an
 * InstanceSpec with defaults from the server root and the ServerName variable, and sends each line
 * that parse_line keeps to write_line. write_line turns directive lines into input fields, DNS
 * radio buttons, the document switch table or the button row, and copies every other line
 * unchanged. Everything is printed in call order, so the page follows the template's order.
 */
#include "cgi/form_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "provisioning/instance_spec.h"
#include "webadmin/du_rarar40.h"
#include "webadmin/html_text.h"

namespace carvel::newinst {
namespace {

using webadmin::url_escape;

// A null mode leaves every DNS radio button unchecked.
const char* checked_if(const char* mode, const char* wanted) {
    return mode != nullptr && std::strcmp(mode, wanted) == 0 ? "checked" : "";
}

void write_doc_switch(bool has_query) {
    // The links lead to the other view: with a query they point to plain index, and without one to
    // index?0.
    const char* query = has_query ? "" : "?0";
    const char* icon = has_query ? "b-clsd.gif" : "b-open.gif";
    const char* title = has_query ? "Express mode" : "Full docs";
    // In the printf formats, %% prints a literal percent sign for the width attributes.
    std::printf("<center><table border=2 width=95%%>\n");
    std::printf(
        "<tr><td rowspan=2><a href=index%s><img src=\"../icons/%s\" border=2 alt=\"\" width=55 "
        "height=26></td>\n",
        query, icon);
    std::printf("<td width=100%% align=center rowspan=2><b>%s</b></td>\n", title);
    std::printf(
        "<td rowspan=2><a href=index%s><img src=\"../icons/%s\" border=2 alt=\"\" width=55 "
        "height=26></td>\n",
        query, icon);
    std::printf("</tr></table></center>\n");
}

void write_submit_buttons() {
    const char* script_name = std::getenv("SCRIPT_NAME");
    // SCRIPT_NAME is copied so its last slash can be cut: /cgi-bin/newinst becomes /cgi-bin. An
    // unset variable gives an empty string, and a value with no slash is kept whole.
    char* script_dir = INTsystem_strdup(script_name ? script_name : "");
    if (char* slash = std::strrchr(script_dir, '/')) {
        *slash = '\0';
    }
    const char* server_url = std::getenv("SERVER_URL");
    // Both come from the web server; escaped all the same, since they land in
    // a script string inside an attribute.
    std::string help_base = url_escape(server_url ? server_url : "") + url_escape(script_dir);
    std::free(script_dir);
    std::printf("<table border=2 width=100%%><tr>\n");
    std::printf("<td width=33%% align=center><input type=submit value=\"   OK   \"></td>\n");
    std::printf("<td width=34%% align=center><input type=reset value=\" Reset \"></td>\n");
    // Help opens in a window named installhelpwin, so later clicks load into that same window.
    std::printf(
        "<td width=33%% align=center><input type=button value=\"  Help  \" onclick=\"var "
        "hwin=window.open('', 'installhelpwin', "
        "'resizable=1,width=400,height=500,scrollbars=1'); "
        "hwin.location='%s/tutor?index'\"></td>\n",
        help_base.c_str());
    std::printf("</tr></table>\n");
    std::printf("</form>\n");
}

// Acts on one kept template line: a directive becomes its markup, any other
// line is written unchanged.
void write_line(const char* line, const InstanceSpec& spec, bool has_query) {
    if (directive_is(line, "SERVER_NAME")) {
        output_input("text", "servname", spec.server_name, "size=40");
    } else if (directive_is(line, "SERVER_PORT")) {
        output_input("text", "servport", spec.port, "size=40");
    } else if (directive_is(line, "SERVER_ID")) {
        output_input("text", "servid", spec.server_id, "size=40");
    } else if (directive_is(line, "MTA_HOST")) {
        output_input("text", "mtahost", spec.mail_host, "size=40");
    } else if (directive_is(line, "DNS_ON")) {
        // The rule is printed only before the first DNS radio button, which separates the DNS
        // group.
        std::printf("<hr width=80%%>");
        output_input("radio", "dns", "on", checked_if(spec.dns_mode, "on"));
    } else if (directive_is(line, "DNS_NOLOG")) {
        output_input("radio", "dns", "nolog", checked_if(spec.dns_mode, "nolog"));
    } else if (directive_is(line, "DNS_OFF")) {
        output_input("radio", "dns", "off", checked_if(spec.dns_mode, "off"));
    } else if (directive_is(line, "DOCUMENT_ROOT")) {
        output_input("text", "docroot", spec.doc_root, "size=40");
    } else if (directive_is(line, "INST_DOCSWITCH")) {
        write_doc_switch(has_query);
    } else if (directive_is(line, "INSTALLSUBMIT")) {
        write_submit_buttons();
    } else {
        std::fputs(line, stdout);
    }
}

}  // namespace

void show_form(const char* server_root, bool has_query, char** config) {
    du_html_file* page = open_html_file("install.html");
    InstanceSpec spec;
    // Defaults come from the server root and the ServerName value, read before any output.
    apply_instance_defaults(server_root, get_mag_var("ServerName"), spec);
    // Ends the header block whose Content-type line the template opening wrote.
    std::fputs("\n", stdout);
    char* line = nullptr;
    while (next_html_line(page, &line)) {
        // parse_line decides, using config, which template lines are kept. Only those reach
        // write_line.
        if (parse_line(line, config)) {
            write_line(line, spec, has_query);
        }
    }
}

}  // namespace carvel::newinst
