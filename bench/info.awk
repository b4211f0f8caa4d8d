# The information file of a nodelist, written the way an awk user would: the
# reference that GRENLIX is measured against. It produces the same bytes.
#   mawk -v regions=1 -v hosts=1 -v out=INFO -f info.awk NODELIST
# regions=1 hosts=1: default mode; regions=1 hosts=0: /R; both 0: /Z (zones
# are echoed on standard output as well).
BEGIN { RS = "\r\n"; FS = ","; ORS = "\r\n" }

function field(text) {
  if (text == "") text = "n/a"
  gsub(/_/, " ", text)
  return text
}

function listed(head) { print head " - " field($3) " [" field($4) "]" > out }

{
  keyword = toupper(substr($0, 1, 6))
  four = substr(keyword, 1, 4)
  if (hosts && four == "HOST") listed("    Host " zone ":" $2)
  else if (regions && keyword == "REGION") listed("  Region " zone ":" $2)
  else if (four == "ZONE") {
    zone = $2
    listed("Zone     " zone)
    if (!regions) print zone ":? - " field($3)
  } else if (four == "BOSS") {
    print "Error: This is a point list!"
    close(out)
    system("rm -f '" out "'")
    exit 6
  }
}
