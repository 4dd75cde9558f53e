#!/usr/bin/env bash
# Draws the shop's catalogue pictures with ImageMagick. The results are
# committed next to this script and compiled into the shop, so this only
# needs to run again when the artwork changes.
set -euo pipefail
cd "$(dirname "$0")"

font="WenQuanYi-Micro-Hei"
blue="#378CFF"
dark="#1F2D3D"

# Small square logo: a white "V" chevron on a blue rounded tile.
convert -size 128x128 xc:none \
  -fill "$blue" -draw "roundrectangle 0,0 127,127 26,26" \
  -stroke white -strokewidth 14 -fill none \
  -draw "polyline 34,38 64,94 94,38" \
  -depth 8 -strip logo.png

# Wide header picture: the same tile, the product name and a tag line.
convert -size 924x186 xc:white \
  -fill "$blue" -draw "roundrectangle 24,29 151,156 26,26" \
  -stroke white -strokewidth 14 -fill none \
  -draw "polyline 58,67 88,123 118,67" \
  -stroke none -fill "$dark" -font "$font" -pointsize 64 \
  -annotate +184+104 "Veskaro安装助手" \
  -fill "$blue" -pointsize 28 \
  -annotate +188+148 "安全 · 快速 · 一键完成安装" \
  -fill "$blue" -draw "rectangle 184,162 904,165" \
  -depth 8 -strip detail_logo.png

# Tall panel background: a pale blue wash with soft rings and blocks.
convert -size 500x754 gradient:"#EAF3FF"-"#FFFFFF" \
  -fill none -stroke "#CFE2FF" -strokewidth 18 \
  -draw "circle 430,110 430,230" \
  -stroke "#DDEBFF" -strokewidth 10 \
  -draw "circle 70,640 70,740" \
  -stroke none -fill "#378CFF33" \
  -draw "roundrectangle 40,300 300,330 15,15" \
  -draw "roundrectangle 40,350 230,380 15,15" \
  -draw "roundrectangle 40,400 270,430 15,15" \
  -fill "$blue" -font "$font" -pointsize 34 \
  -annotate +40+250 "一键安装  轻松上手" \
  -fill "#5A6B80" -pointsize 20 \
  -annotate +40+500 "自动检测环境 · 安装进度可见" \
  -annotate +40+536 "正版授权 · 终身可用" \
  -strip -quality 88 background.jpg

# Small badge for the lower left corner.
convert -size 328x80 xc:none \
  -fill "$blue" -draw "roundrectangle 0,8 327,71 32,32" \
  -fill white -draw "circle 40,40 40,24" \
  -stroke "$blue" -strokewidth 5 -fill none \
  -draw "polyline 32,40 38,47 50,33" \
  -stroke none -fill white -font "$font" -pointsize 26 \
  -annotate +72+50 "官方正版 · 安全认证" \
  -depth 8 -strip left_down.png
