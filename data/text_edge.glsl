// The edge of a glyph in a font atlas. The atlas holds coverage or, for
// distance-field fonts, the distance to the outline with the outline at one
// half; either way the edge is cut at one half and softened over about one
// pixel's worth of the field, so that text stays smooth at any size.
float glyph_coverage(float field)
{
	float width = max(fwidth(field)*0.7, 1e-4);
	return smoothstep(0.5-width, 0.5+width, field);
}
