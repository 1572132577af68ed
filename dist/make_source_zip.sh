#!/usr/bin/env bash
# make_source_zip.sh ZIP_PROGRAM ZIP EPOCH STAGING SOURCE_DIR BUILD_DIR FOLDER:
# the source as the package builds it, under FOLDER/ in the ZIP: every file of
# SOURCE_DIR but .git, BUILD_DIR and what .gitignore names (what builds leave
# in the tree), so a git checkout and an unpacked source package give the
# same list. Every file dated EPOCH, modes 644 or 755, names sorted, times in
# UTC: the same tree gives the same bytes. ZIP is replaced only when its bytes
# change, so an unchanged tree leaves it as it was. All paths absolute.
set -euo pipefail
zip_program=$1 zip_file=$2 epoch=$3 staging=$4 source=$5 build=$6 folder=$7
export TZ=UTC0 LC_ALL=C
unset ZIP ZIPOPT  # zip would take options from them

# What to leave out, as find(1) tests. .gitignore's patterns are all anchored
# at the top ("/obj-*/"); one of another kind would need git to read it.
skip=(-path ./.git)
case $build in "$source"/*) skip+=(-o -path "./${build#"$source"/}") ;; esac
while IFS= read -r pattern; do
  case $pattern in
  '' | '#'*) ;;
  /*) pattern=${pattern%/} && skip+=(-o -path ".$pattern") ;;
  *) echo "make_source_zip.sh: .gitignore's \"$pattern\" is not anchored at the top" >&2 && exit 1 ;;
  esac
done < "$source/.gitignore"

rm -rf "$staging" && mkdir -p "$staging/$folder"
(cd "$source" && find . \( "${skip[@]}" \) -prune -o -type f -print) | sed 's|^\./||' | sort > "$staging/files"
tar -C "$source" -cf - -T "$staging/files" | tar -C "$staging/$folder" -xf -
find "$staging/$folder" -type f -perm -u+x -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
find "$staging/$folder" -type f -exec touch -d "@$epoch" {} +
(cd "$staging" && sed "s|^|$folder/|" files | "$zip_program" -q -X -9 -D "$staging/new.zip" -@)
cmp -s "$staging/new.zip" "$zip_file" || mv "$staging/new.zip" "$zip_file"
