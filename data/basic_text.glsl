// Plain lines of text: the font's atlas on the glyph quads in one colour,
// antialiased at the glyphs' edges.
import kvt_interface;
import text_edge;

uniform vec4 text_color;

#pragma KVT stage(vertex)
void main()
{
	out vec2 glyph_coord = texcoord.xy;
	gl_Position = projection_matrix*(eye_obj_matrix*vertex);
	passthrough;
}

#pragma KVT stage(fragment)
void main()
{
	float coverage = glyph_coverage(texture(diffuse_map, glyph_coord).r);
	if(coverage<=0.0)
		discard;
	frag_color = vec4(text_color.rgb, text_color.a*coverage);
}
