#!/bin/sh
# make_zip.sh ZIP_PROGRAM ZIP EPOCH STAGING MORVIK.COM FILE_ID.DIZ README.TXT:
# the board's upload as DOS reads it: the texts with CR LF line ends,
# FILE_ID.DIZ plain ASCII and README.TXT in code page 437, every file dated
# EPOCH. The same inputs give the same bytes: no extra fields, fixed modes,
# times in UTC. ZIP is an absolute path.
set -eu
zip_program=$1 zip_file=$2 epoch=$3 staging=$4 program=$5 description=$6 readme=$7
export TZ=UTC0
unset ZIP ZIPOPT  # zip would take options from them
rm -rf "$staging" && mkdir -p "$staging"
cp "$program" "$staging/MORVIK.COM"
iconv -f UTF-8 -t ASCII "$description" > "$staging/FILE_ID.LF"
iconv -f UTF-8 -t CP437 "$readme" > "$staging/README.LF"
sed 's/$/\r/' "$staging/FILE_ID.LF" > "$staging/FILE_ID.DIZ"
sed 's/$/\r/' "$staging/README.LF" > "$staging/README.TXT"
rm "$staging/FILE_ID.LF" "$staging/README.LF"
chmod 644 "$staging"/*
touch -d "@$epoch" "$staging"/*
rm -f "$zip_file.new"
(cd "$staging" && "$zip_program" -q -X -9 "$zip_file.new" MORVIK.COM FILE_ID.DIZ README.TXT)
mv "$zip_file.new" "$zip_file"
