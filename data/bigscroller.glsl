// The big scroller's band: a grid lying on the magazine's surface (X and Z
// follow the surface curve, Y runs across the band), drawn through the
// renderer's camera with the line of text rendered into its own target on
// texture unit 0. "distort" holds two waves (spatial frequency along the
// band's length in radians, phase, amplitude as a fraction of the band's
// height) that lift the band off the surface.
import kvt_interface;

uniform vec3 distort[2];
uniform sampler2D text;

// The height of the show's band (twice the scroller's half height of 0.15),
// which the amplitudes are fractions of.
const float band_height = 0.3;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
layout(location=8) in vec4 texcoord;
void main()
{
	float s = texcoord.x;
	float lift = 0.0;
	for(int i=0; i<2; ++i)
		lift += distort[i].z*sin(distort[i].x*s+distort[i].y);
	// Half the amplitude, so that the ripples stay low over the pages
	// (chosen by eye).
	vec4 position = vec4(vertex.xyz+vec3(0.0, 0.0, 0.5*band_height*lift), 1.0);
	out vec2 text_coord = texcoord.xy;
	gl_Position = projection_matrix*(eye_obj_matrix*position);
}

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;
void main()
{
	// The target holds the text's colour and coverage over a clear
	// background; drawn as light, nothing shows around the letters.
	vec4 c = texture(text, text_coord);
	frag_color = vec4(c.rgb*c.a, c.a);
}
