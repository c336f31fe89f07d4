#!/bin/sh
# Writes a program's manual page from its own --help and --version, so the page says what
# the program says:
#   help-to-man.sh PROGRAM "one-line description" OUTPUT.1
# --help is read as: "usage:" lines (the synopsis), a description, then sections headed
# by a line "Name:" or "Name (note):" whose items are indented two spaces, a term and its
# text two or more spaces apart, the text going on in deeper-indented lines. An item
# without text (an example) is kept as it is; an unindented line is a paragraph.
set -eu
program=$1 summary=$2 out=$3
name=$(basename "$program")
help=$("$program" --help)
version=$("$program" --version | head -n 1)

printf '%s\n' "$help" | awk -v name="$name" -v summary="$summary" -v version="$version" '
function esc(s) {
  gsub(/\\/, "\\e", s)
  return s
}
# A line of roff text: no request may begin it; options keep their minus signs.
function text(s) {
  s = esc(s)
  gsub(/--/, "\\-\\-", s)
  if (s ~ /^[.'\'']/) s = "\\&" s
  return s
}
function dashes(s) {
  gsub(/-/, "\\-", s)
  return s
}
function flush() {
  if (term != "") {
    print ".TP"
    # An option in bold, its argument in italics; any other term in bold.
    if (term ~ /^-/ && index(term, " ")) {
      split(term, w, " ")
      print "\\fB" dashes(esc(w[1])) "\\fR \\fI" esc(substr(term, length(w[1]) + 2)) "\\fR"
    } else {
      print "\\fB" dashes(esc(term)) "\\fR"
    }
    gsub(/  +/, " ", desc)
    print text(desc)
    intext = 0
  }
  term = ""; desc = ""
}
function verbatim(s) {
  flush()
  if (!nf) { print ".PP"; print ".nf"; nf = 1 }
  intext = 0
  print "\\&" dashes(esc(s))
}
function endverbatim() {
  if (nf) { print ".fi"; nf = 0 }
}
BEGIN {
  print ".TH " toupper(name) " 1 \"\" \"" esc(version) "\" \"User Commands\""
  print ".nh"
  print ".SH NAME"
  print name " \\- " text(summary)
  section = "SYNOPSIS"; started = 0
}
/^usage: / || (section == "SYNOPSIS" && /^       [^ ]/) {
  s = $0
  sub(/^usage: +/, "", s); sub(/^ +/, "", s)
  if (!started) { print ".SH SYNOPSIS"; started = 1 } else print ".br"
  s = dashes(esc(s))
  if (substr(s, 1, length(name) + 1) == name " ") s = "\\fB" name "\\fR" substr(s, length(name) + 1)
  print s
  next
}
/^$/ {
  flush(); endverbatim()
  if (section == "SYNOPSIS") { section = "DESCRIPTION"; print ".SH DESCRIPTION" }
  intext = 0
  next
}
/^[A-Z][a-z]+( [a-z]+)*( \(.*\))?:$/ {
  flush(); endverbatim()
  head = $0; sub(/:$/, "", head)
  note = ""
  if (match(head, / \(.*\)$/)) { note = substr(head, RSTART + 2, RLENGTH - 3); head = substr(head, 1, RSTART - 1) }
  section = toupper(head)
  print ".SH " section
  if (note != "") print text(toupper(substr(note, 1, 1)) substr(note, 2)) "."
  intext = 0
  next
}
/^  [^ ]/ {
  line = substr($0, 3)
  if (match(line, /   */)) {
    flush(); endverbatim()
    term = substr(line, 1, RSTART - 1)
    desc = substr(line, RSTART + RLENGTH)
  } else {
    verbatim(line)
  }
  next
}
/^   / && term != "" {
  s = $0; sub(/^ +/, "", s)
  desc = desc " " s
  next
}
{
  flush(); endverbatim()
  if (!intext) print ".PP"
  print text($0)
  intext = 1
}
END { flush(); endverbatim() }
' > "$out.tmp"
mv "$out.tmp" "$out"
